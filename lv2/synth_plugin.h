// The instrument: MIDI and the host's transport in, mono audio out, played on one machine by the
// host kit's MIDI player. The machine runs kLookahead frames behind the host's events (reported
// as latency), so that every event of the player's next run is known before it renders: the
// audio is the same at any block size, and the same as tickhost's for the same events.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>

#include "hostkit/midi_player.h"
#include "lv2/ports.h"
#include "machine/synth_machine.h"

constexpr const char* kPluginUri = "urn:zt:morvenda2";

class SynthPlugin {
 public:
  static constexpr int kLookahead = MidiPlayer::kBlock;  // frames; the machine's own block length

  // [instantiation] false when the host lacks the URID map.
  bool Init(double sampleRate, const LV2_URID_Map* map);
  // [host] may be called at any time, also from the audio thread.
  void Connect(uint32_t port, void* data);
  // [host set-up] a fresh machine and empty queues.
  void Activate();
  // [audio thread] any frame count; no allocation, no lock, no I/O.
  void Run(uint32_t frames);

 private:
  float PortValue(uint32_t port) const;
  MidiSettings ReadSettings() const;
  bool ControlsMoved();
  void QueueSettings();
  void ReadEvents(uint32_t frames);
  void QueuePosition(int64_t frame, const LV2_Atom_Object* position);
  float GainTarget();
  void WriteOutput(float* out, uint32_t frames);

  struct Uris {
    LV2_URID midiEvent, atomObject, atomBlank, atomFloat, atomDouble, timePosition, timeSpeed;
  };

  int32_t sampleRate_ = 0;
  Uris uris_{};
  const LV2_Atom_Sequence* events_ = nullptr;
  float* output_ = nullptr;
  float* latency_ = nullptr;
  const float* controls_[kControlPorts] = {};
  float seenControls_[kControlPorts] = {};  // the raw control values of the last run

  SynthMachine synth_;
  MidiPlayer player_;
  float fifo_[kLookahead] = {};  // machine output not yet given to the host
  int fifoRead_ = 0;
  int fifoCount_ = 0;
  int64_t hostFrame_ = 0;        // first frame of the current host block
  MidiSettings queued_{};        // the latest settings put into the queue
  bool settingsQueued_ = false;  // queued_ is in the queue (or was applied)
  bool rolling_ = false;         // the host's transport, from its time position
  float gain_ = 0.0f;            // linear output factor, 1/32768 at 0 dB
  float gainDb_ = 0.0f;          // the gain control that gain_ was made from
};
