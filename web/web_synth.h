// The machine as the web page plays it: the LV2 instrument's host logic without LV2. The host kit's
// MIDI player plays the machine; the page's audio worklet hands it MIDI at frame offsets within the
// next block and pulls that block, which the player renders in the same runs as the plug-in (the
// machine kLookahead frames ahead, through the same FIFO). The controls are the plug-in's table
// (lv2/ports.h): the seven sound parameters, polyphony, glide, legato and gain.
#pragma once

#include <cstdint>

#include "hostkit/lookahead_output.h"
#include "hostkit/midi_player.h"
#include "lv2/ports.h"
#include "machine/synth_machine.h"

class WebSynth {
 public:
  // The longest block the worklet asks for (the Web Audio render quantum is 128 frames).
  static constexpr int kMaxBlock = 1024;
  static constexpr int kLookahead = LookaheadOutput::kLookahead;
  // The control inputs beside the tuning: the seven globals to the gain.
  static constexpr int kControls = kPortGain - kFirstControlPort + 1;

  // [set-up] a fresh machine at this rate, the controls at their defaults. False when the rate is
  // not one the machine can take.
  bool Start(double sampleRate);

  // [audio thread] each: no allocation, no lock, no I/O.
  // A control by its index from 0 (Waveform) to kControls - 1 (Gain); clamped and rounded as the
  // plug-in takes it. Takes effect at the next block.
  void SetControl(int control, float value);
  // One MIDI message at a frame offset within the next block (taken to its nearest end); false when
  // the player's queue was full and it was dropped.
  bool QueueMidi(int offset, const uint8_t* message, uint32_t size);
  // The base tuning (a Scala scale's) from a frame offset within the next block on.
  bool QueueTuning(int offset, const TuningOffsets& tuning);
  // Renders the next block of frames (at most kMaxBlock) into Output(), at ±1 full scale.
  void Run(int frames);
  const float* Output() const { return output_; }

  // [set-up] the machine's text for a value of one of its global parameters, as the plug-in labels it.
  const char* ValueText(int parameter, int value) { return synth_.ValueText(parameter, value); }

 private:
  void QueueSettings();

  SynthMachine synth_;
  MidiPlayer player_;
  int32_t sampleRate_ = 0;
  int64_t hostFrame_ = 0;
  float controls_[kControls] = {};
  bool controlsMoved_ = true;
  MidiSettings queued_{};
  bool settingsQueued_ = false;
  LookaheadOutput lookahead_;
  float output_[kMaxBlock] = {};
};
