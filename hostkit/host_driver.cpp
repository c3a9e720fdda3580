/*
 * Drives one machine through the binary interface as a host does. The constructor turns the
 * described parameter sizes into byte offsets, then sets timing, default attributes and track
 * count, and clears the tick. Value writes use those offsets to reach the machine's global and
 * track blocks.
 */
#include "hostkit/host_driver.h"

namespace {
constexpr int32_t kWordKind = 3;
}

int ParameterSize(const ParameterInfo& parameter) { return parameter.kind == kWordKind ? 2 : 1; }

DrivenMachine::DrivenMachine(GetInfoFunction getInfo, CreateMachineFunction createMachine, int32_t sampleRate,
                             int32_t samplesPerTick, int tracks)
    : info_(getInfo()), machine_(createMachine()) {
  const int count = info_->globalParameterCount + info_->trackParameterCount;
  int globalOffset = 0;
  for (int p = 0; p < count && p < kMaxDescribedParameters; ++p) {
    size_[p] = ParameterSize(*info_->parameters[p]);
    if (p < info_->globalParameterCount) {
      offset_[p] = globalOffset;
      globalOffset += size_[p];
    } else {
      // The running size serves as the offset here and, once complete, as SetValue's stride from
      // track to track.
      offset_[p] = trackRecordSize_;
      trackRecordSize_ += size_[p];
    }
  }
  if (machine_ == nullptr) {
    return;
  }
  timing_.sampleRate = sampleRate;
  timing_.samplesPerTick = samplesPerTick;
  // The machine holds a pointer to this object's record, so later timing changes reach it without
  // a call.
  machine_->timing = &timing_;
  machine_->Setup(nullptr);
  for (int k = 0; k < info_->attributeCount; ++k) {
    machine_->attributeValues[k] = info_->attributes[k]->defaultValue;
  }
  machine_->ApplyAttributes();
  SetTrackCount(tracks);
  ClearTick();
}

DrivenMachine::~DrivenMachine() { delete machine_; }  // the table's destructor: Destroy

void DrivenMachine::SetTrackCount(int count) {
  trackCount_ = count;
  machine_->SetTrackCount(count);
}

void DrivenMachine::ClearTick() {
  const int count = info_->globalParameterCount + info_->trackParameterCount;
  for (int p = 0; p < count; ++p) {
    // Clears up to maxTracks, not trackCount_, so unused tracks keep no old values.
    const int tracks = p < info_->globalParameterCount ? 1 : info_->maxTracks;
    for (int t = 0; t < tracks; ++t) {
      SetValue(p, t, info_->parameters[p]->noValue);
    }
  }
}

void DrivenMachine::SetValue(int parameter, int track, int value) {
  uint8_t* at = parameter < info_->globalParameterCount
                    ? machine_->globalValues + offset_[parameter]
                    : machine_->trackValues + track * trackRecordSize_ + offset_[parameter];
  at[0] = static_cast<uint8_t>(value);
  if (size_[parameter] == 2) {
    // Low byte first: 0x1234 is stored as 0x34, 0x12.
    at[1] = static_cast<uint8_t>(value >> 8);
  }
}
