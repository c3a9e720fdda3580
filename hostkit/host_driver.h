// A small generic host for the reliability checks: it creates a machine of this interface from a
// library's two entry points, sets it up in the host's order and writes pattern bytes into its value
// blocks at the places the machine's own description gives. Nothing in it allocates once the machine
// exists, so it can stand between a test and the audio path without being counted.
#pragma once

#include <cstdint>
#include <string>

#include "host/machine_interface.h"

constexpr int kMaxDescribedParameters = 64;

class DrivenMachine {
 public:
  // CreateMachine, timing pointer, Setup, default attributes, ApplyAttributes, SetTrackCount.
  // Machine() is null when CreateMachine failed.
  DrivenMachine(GetInfoFunction getInfo, CreateMachineFunction createMachine, int32_t sampleRate,
                int32_t samplesPerTick, int tracks);
  ~DrivenMachine();
  DrivenMachine(const DrivenMachine&) = delete;
  DrivenMachine& operator=(const DrivenMachine&) = delete;

  MachineBase* Machine() { return machine_; }
  const MachineInfo& Info() const { return *info_; }
  TimingInfo& Timing() { return timing_; }
  int TrackCount() const { return trackCount_; }

  // Every parameter of every track to its no-value code, as the host does before each tick.
  void ClearTick();
  // parameter: index in the description; track parameters of track t go to record t.
  void SetValue(int parameter, int track, int value);
  void ApplyTick() { machine_->ApplyTick(); }
  bool Render(float* out, int32_t count) { return machine_->Render(out, count, 0); }
  void SetTrackCount(int count);

 private:
  const MachineInfo* info_;
  MachineBase* machine_;
  TimingInfo timing_{};
  int trackCount_ = 1;
  int offset_[kMaxDescribedParameters] = {};  // byte offset in its block (track: within the record)
  int size_[kMaxDescribedParameters] = {};
  int trackRecordSize_ = 0;
};

// Bytes a parameter occupies in its value block: 2 for the host's word kind, else 1.
int ParameterSize(const ParameterInfo& parameter);
