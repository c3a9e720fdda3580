// A machine driven the way a host drives it, for the benchmarks: timing record, set-up, default
// attributes, the global and track columns of the next tick, and its ticks.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/constants.h"
#include "machine/synth_machine.h"

class BenchMachine {
 public:
  BenchMachine(int32_t sampleRate, int32_t samplesPerTick = 1102, int tracks = kMaxTracks) {
    timing_.sampleRate = sampleRate;
    timing_.samplesPerTick = samplesPerTick;
    machine.timing = &timing_;
    machine.Setup(nullptr);
    machine.ApplyAttributes();
    machine.SetTrackCount(tracks);
    ClearColumns();
  }

  // Every value a tick carries goes through the blocks, as the host writes them.
  void Global(int parameter, uint8_t value) { machine.globalValues[parameter] = value; }
  void Note(int track, uint8_t note, uint8_t velocity = kByteNoValue) {
    machine.trackValues[track * kTrackParameterCount + (kNote - kNote)] = note;
    machine.trackValues[track * kTrackParameterCount + (kVelocity - kNote)] = velocity;
  }
  void Bend(int track, uint8_t note) {
    machine.trackValues[track * kTrackParameterCount + (kBend - kNote)] = note;
  }
  void Tick() { machine.ApplyTick(); }
  void ClearColumns() {
    std::memset(machine.globalValues, kByteNoValue, kGlobalParameterCount);
    for (int t = 0; t < kMaxTracks; ++t) {
      const uint8_t empty[kTrackParameterCount] = {kNoteNoValue, kByteNoValue, kByteNoValue, kNoteNoValue,
                                                   kBendTimeNoValue};
      std::memcpy(machine.trackValues + t * kTrackParameterCount, empty, sizeof(empty));
    }
  }
  // Notes of full velocity (sustain level 1) on the first `voices` tracks, so that they hold.
  void HoldNotes(int voices) {
    for (int t = 0; t < voices; ++t) {
      Note(t, static_cast<uint8_t>((3 + t % 4) << 4 | (1 + t % 12)), 128);
    }
    Tick();
    ClearColumns();
  }

  SynthMachine machine;

 private:
  TimingInfo timing_{};
};
