// A machine library with the faults a validator must report, each in one place: an extra export,
// a value text without its terminator, NaN samples once a note plays, and a crash when the track
// count goes down. Built only to check the validator.
#include <csignal>
#include <cstring>
#include <limits>

#include "host/machine_interface.h"

namespace {

const ParameterInfo kLevel{2, "Level", "Level", 0, 128, 255, 2, 64};
const ParameterInfo kNote{0, "Note", "Note", 1, 156, 0, 0, 0};
const ParameterInfo* const kParameters[] = {&kLevel, &kNote};
const MachineInfo kInfo{1, 15, 0, 1, 4, 1, 1, kParameters, 0, nullptr, "broken", "broken", "tests", nullptr, nullptr};

class BrokenMachine final : public MachineBase {
 public:
  BrokenMachine() {
    std::memset(blocks_, 0, sizeof(blocks_));
    globalValues = blocks_;
    trackValues = blocks_ + 1;
    attributeValues = nullptr;
  }
  void ApplyTick() override {
    for (int t = 0; t < tracks_; ++t) playing_ = playing_ || trackValues[t] != 0;
  }
  bool Render(float* samples, int32_t count, int32_t) override {
    for (int i = 0; i < count; ++i) samples[i] = playing_ ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
    return playing_;
  }
  void SetTrackCount(int32_t count) override {
    if (count < tracks_) std::raise(SIGSEGV);
    tracks_ = count;
  }
  const char* ValueText(int32_t, int32_t) override {
    std::memset(text_, 'x', sizeof(text_));
    return text_;
  }

 private:
  uint8_t blocks_[8];
  char text_[32];
  int tracks_ = 0;
  bool playing_ = false;
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) const MachineInfo* GetInfo() { return &kInfo; }
__attribute__((visibility("default"))) MachineBase* CreateMachine() { return new BrokenMachine(); }
__attribute__((visibility("default"))) int BrokenHelper() { return 1; }
}
