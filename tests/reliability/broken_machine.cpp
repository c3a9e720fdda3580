// Machine libraries with the faults a validator must report, built once per fault with
// BROKEN_FAULT set to one of the Fault names below. Without it, the library has the faults of many
// places at once: an extra export, a value text without its terminator, NaN samples once a note
// plays, and a crash when the track count goes down. Built only to check the validator.
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>

#include "host/machine_interface.h"

namespace {

enum Fault {
  kManyPlaces,
  kLoudSilence,       // reports silence while writing sound before each call's last block
  kHang,              // ignores SIGALRM and never returns from Render
  kOutOfRangeByte,    // NaN once a byte parameter gets a value above its maximum
  kNoValueAtMaximum,  // the Level's no-value code is its maximum
  kNoValueAtMinimum,  // the Note's no-value code is its minimum
  kProcessWideRate,   // every Setup sets the rate of all instances, as many tracker machines do
};

#ifdef BROKEN_FAULT
#define BROKEN_ONE_FAULT
#else
#define BROKEN_FAULT kManyPlaces
#endif
constexpr Fault kFault = BROKEN_FAULT;

constexpr int kOutputBlock = 32;
constexpr float kSound = 1000.0f;  // about −30 dBFS, where 32768 is full scale
constexpr double kPitch = 440.0;

int32_t processRate = 44100;  // kProcessWideRate's one rate for every instance

const ParameterInfo kLevel{
    kParameterByte, "Level", "Level", 0, 128, kFault == kNoValueAtMaximum ? 128 : 255, 2, 64};
const ParameterInfo kNote{kParameterNote, "Note", "Note", 1, 156, kFault == kNoValueAtMinimum ? 1 : 0, 0, 0};
const ParameterInfo* const kParameters[] = {&kLevel, &kNote};
const MachineInfo kInfo{kMachineGenerator, 15,       0,        1,       4,       1,      1, kParameters, 0,
                        nullptr,           "broken", "broken", "tests", nullptr, nullptr};

class BrokenMachine final : public MachineBase {
 public:
  BrokenMachine() {
    std::memset(blocks_, 0, sizeof(blocks_));
    globalValues = blocks_;
    trackValues = blocks_ + 1;
    attributeValues = nullptr;
    if (kFault == kHang) std::signal(SIGALRM, SIG_IGN);
  }
  void Setup(void*) override {
    if (kFault == kProcessWideRate && timing != nullptr) processRate = timing->sampleRate;
  }
  void ApplyTick() override {
    for (int t = 0; t < tracks_; ++t) playing_ = playing_ || trackValues[t] != kNote.noValue;
    const int level = globalValues[0];
    outOfRange_ = outOfRange_ || (level != kLevel.noValue && level > kLevel.maximum);
  }
  bool Render(float* samples, int32_t count, int32_t) override {
    switch (kFault) {
      case kManyPlaces:
        for (int i = 0; i < count; ++i) samples[i] = playing_ ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
        return playing_;
      case kLoudSilence: {
        const int lastBlock = count > 0 ? (count - 1) / kOutputBlock * kOutputBlock : 0;
        for (int i = 0; i < count; ++i) samples[i] = i < lastBlock ? kSound : 0.0f;
        return false;
      }
      case kHang:
        for (;;) pause();
      case kOutOfRangeByte:
        for (int i = 0; i < count; ++i) samples[i] = outOfRange_ ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
        return outOfRange_;
      case kProcessWideRate:
        for (int i = 0; i < count; ++i) {
          phase_ = std::fmod(phase_ + kPitch / processRate, 1.0);
          samples[i] = playing_ ? kSound * static_cast<float>(std::sin(2.0 * M_PI * phase_)) : 0.0f;
        }
        return playing_;
      default: std::memset(samples, 0, sizeof(float) * count); return false;
    }
  }
  void SetTrackCount(int32_t count) override {
    if (kFault == kManyPlaces && count < tracks_) std::raise(SIGSEGV);
    tracks_ = count;
  }
  const char* ValueText(int32_t, int32_t) override {
    std::memset(text_, 'x', sizeof(text_));
    if (kFault != kManyPlaces) text_[0] = '\0';
    return text_;
  }

 private:
  uint8_t blocks_[8];
  char text_[32];
  int tracks_ = 0;
  bool playing_ = false;
  bool outOfRange_ = false;
  double phase_ = 0.0;
};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) const MachineInfo* GetInfo() { return &kInfo; }
__attribute__((visibility("default"))) MachineBase* CreateMachine() { return new BrokenMachine(); }
#ifndef BROKEN_ONE_FAULT
__attribute__((visibility("default"))) int BrokenHelper() { return 1; }
#endif
}
