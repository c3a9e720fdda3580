// A host's audio blocks of any length from the MIDI player's runs: the machine renders one of its
// blocks (the look-ahead) ahead into a FIFO, so that every event of a host block is queued before
// the run that plays it, and each host block takes its frames from there at the gain in dB, ramped
// over the block when it moved. The LV2 instrument's and the web page's output.
#pragma once

#include <cstdint>

#include "hostkit/machine_output.h"
#include "hostkit/midi_player.h"

class LookaheadOutput {
 public:
  static constexpr int kLookahead = kMachineBlock;  // frames: one of the machine's blocks

  // [set-up] the look-ahead as silence, the gain at gainDb.
  void Reset(float gainDb);
  // [audio thread] no allocation, no lock, no I/O. The next frames of the player's output into out
  // (null: the machine keeps time without one), at gainDb.
  void Write(MidiPlayer& player, float* out, uint32_t frames, float gainDb);

 private:
  float GainTarget(float gainDb);

  float fifo_[kLookahead] = {};  // machine output not yet given to the host
  int fifoRead_ = 0;
  int fifoCount_ = 0;
  float gain_ = 0.0f;    // linear output factor, 1/32768 at 0 dB
  float gainDb_ = 0.0f;  // the gain that gain_ was made from
};
