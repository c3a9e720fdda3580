// EngineMachine: a machine driven directly through its operations, as a host would, with its fields in view
// (tests/machine_fields.h): for the checks of voice and render state that a host cannot observe.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "machine/constants.h"
#include "machine/description.h"
#include "machine/synth_machine.h"
#include "tests/machine_fields.h"

class EngineMachine {
 public:
  explicit EngineMachine(int32_t sampleRate = 44100, int32_t samplesPerTick = 1102, int tracks = kMaxTracks)
      : owned_(std::make_unique<Owned>()), machine_(&owned_->machine) {
    owned_->timing.sampleRate = sampleRate;
    owned_->timing.samplesPerTick = samplesPerTick;
    machine_->timing = &owned_->timing;
    machine_->Setup(nullptr);
    machine_->ApplyAttributes();
    machine_->SetTrackCount(tracks);
    ClearValues();
  }

  SynthMachine* operator->() { return machine_; }
  SynthMachine& operator*() { return *machine_; }
  MachineFields fields() { return MachineFields(*machine_); }
  Voice& voice(int t = 0) { return fields().voices[t]; }

  void SetGlobal(int parameter, uint8_t value) { fields().blocks.global[parameter] = value; }
  void Note(int track, uint8_t note, uint8_t velocity = kByteNoValue, uint8_t delay = kByteNoValue) {
    TrackValues& r = fields().blocks.track[track];
    r.note = note;
    r.velocity = velocity;
    r.delay = delay;
  }
  void Bend(int track, uint8_t bend, uint8_t bendTime) {
    TrackValues& r = fields().blocks.track[track];
    r.bend = bend;
    r.bendTime = bendTime;
  }
  // Applies the values written since the last tick, then resets every byte to its no-value code.
  void Tick() {
    machine_->ApplyTick();
    ClearValues();
  }
  // A first silent call: the wave change that Setup's defaults left pending is started and,
  // nothing sounding, completed at once, so that later calls start from a settled table.
  void Settle() { Render(1); }
  // One Render call of count output samples; the samples land in out().
  bool Render(int count) {
    out_.assign(count > 0 ? count : 0, 0.0f);
    return machine_->Render(out_.data(), count, 0);
  }
  const std::vector<float>& out() const { return out_; }

 private:
  void ClearValues() {
    for (int p = 0; p < kGlobalParameterCount; ++p) {
      fields().blocks.global[p] = static_cast<uint8_t>(Parameter(p).noValue);
    }
    for (TrackValues& r : fields().blocks.track) {
      uint8_t* bytes = &r.note;
      for (int p = 0; p < kTrackParameterCount; ++p) {
        bytes[p] = static_cast<uint8_t>(Parameter(kNote + p).noValue);
      }
    }
  }

  // The timing record lives beside the machine, so that the pair can move as one.
  struct Owned {
    TimingInfo timing{};
    SynthMachine machine;
  };
  std::unique_ptr<Owned> owned_;
  SynthMachine* machine_;
  std::vector<float> out_;
};
