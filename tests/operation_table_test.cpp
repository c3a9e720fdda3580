// The order of the host's operation table, pinned against the built library: each slot is read
// from the machine's table and called as a plain function with the machine as its first
// argument, as a host compiled elsewhere calls it. Swapping two declarations of MachineBase
// fails here. On Windows the slots are MSVC's (one for the destructor, thiscall on x86).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/machine_interface.h"
#include "machine/constants.h"
#include "tests/hosted_machine.h"
#include "tests/message_box_watch.h"

namespace {

constexpr uint8_t kC4 = 0x41;
constexpr int32_t kRate = 44100;
constexpr int32_t kTick = 1102;

// Member functions' calling convention: on 32-bit Windows g++ passes `this` in ECX and the
// callee pops the arguments (thiscall); elsewhere a member function is called as a plain one.
#if defined(_WIN32) && defined(__i386__)
#define MEMBER_CALL __attribute__((thiscall))
#else
#define MEMBER_CALL
#endif

// The operation in a slot as a plain function pointer: the machine comes first, as `this` does in
// the platform's C++ ABI.
template <typename Result, typename... Args>
Result Call(MachineBase* machine, MachineSlot slot, Args... args) {
  void* const* table;
  std::memcpy(&table, static_cast<const void*>(machine), sizeof(table));  // the table pointer leads the object
  using Function = Result(MEMBER_CALL*)(void*, Args...);
  Function function;
  std::memcpy(&function, &table[slot], sizeof(function));
  return function(machine, args...);
}

// A machine created by the built library and driven through raw slots only.
class RawMachine {
 public:
  RawMachine() : machine_(BuiltMachineLibrary().createMachine()) {
    machine_->timing = &timing_;
    Call<void>(machine_, kSlotSetup, static_cast<void*>(nullptr));
    Call<void>(machine_, kSlotApplyAttributes);
    Call<void>(machine_, kSlotSetTrackCount, int32_t{1});
    ClearValues();
  }
#if defined(_WIN32)
  ~RawMachine() { Call<void*>(machine_, kSlotDestructorDeleting, uint32_t{1}); }  // MSVC's `delete`: flags 1
#else
  ~RawMachine() { Call<void>(machine_, kSlotDestructorDeleting); }
#endif
  RawMachine(const RawMachine&) = delete;
  RawMachine& operator=(const RawMachine&) = delete;

  MachineBase* get() { return machine_; }
  // The values of the next tick: a global, or a track's note.
  void Global(int parameter, uint8_t value) { machine_->globalValues[parameter] = value; }
  void Note(int track, uint8_t note, uint8_t delay = kByteNoValue) {
    uint8_t* record = machine_->trackValues + track * kTrackParameterCount;
    record[kNote - kNote] = note;
    record[kVelocity - kNote] = 128;
    record[kDelay - kNote] = delay;
  }
  void Tick() {
    Call<void>(machine_, kSlotApplyTick);
    ClearValues();
  }
  // count samples in calls of 256; the last call's result.
  bool Render(std::vector<float>& out, int count) {
    bool result = false;
    for (int done = 0; done < count; done += 256) {
      const int c = std::min(256, count - done);
      const size_t at = out.size();
      out.resize(at + static_cast<size_t>(c));
      result = Call<bool>(machine_, kSlotRender, out.data() + at, int32_t{c}, int32_t{0});
    }
    return result;
  }

 private:
  void ClearValues() {
    std::memset(machine_->globalValues, kByteNoValue, kGlobalParameterCount);
    for (int t = 0; t < kMaxTracks; ++t) {
      const uint8_t empty[kTrackParameterCount] = {kNoteNoValue, kByteNoValue, kByteNoValue, kNoteNoValue,
                                                   kBendTimeNoValue};
      std::memcpy(machine_->trackValues + t * kTrackParameterCount, empty, sizeof(empty));
    }
  }

  TimingInfo timing_{0, 0, kRate, kTick};
  MachineBase* machine_;
};

float Peak(const std::vector<float>& x) {
  float peak = 0.0f;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  return peak;
}

TEST(OperationTable, ApplyTickAndRenderSlotsPlayANote) {
  RawMachine m;
  m.Note(0, kC4);
  m.Tick();
  std::vector<float> out;
  EXPECT_TRUE(m.Render(out, 4 * kTick));
  EXPECT_GT(Peak(out), 1000.0f);
}

TEST(OperationTable, ValueTextSlotGivesTheText) {
  RawMachine m;
  const char* text = Call<const char*>(m.get(), kSlotValueText, int32_t{kLowpass}, int32_t{5});
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "5 bins");
  EXPECT_EQ(Call<const char*>(m.get(), kSlotValueText, int32_t{kWaveform}, int32_t{0}), nullptr);
}

TEST(OperationTable, StopAllSlotReleasesTheNotes) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "StopAll" : "no StopAll");
    RawMachine m;
    m.Global(kDecay, 128);  // without a note-off the level holds
    m.Global(kRelease, 0);
    m.Note(0, kC4);
    m.Tick();
    std::vector<float> out;
    m.Render(out, kTick);
    if (stop) {
      Call<void>(m.get(), kSlotStopAll);
    }
    out.clear();
    EXPECT_EQ(m.Render(out, 20 * kTick), !stop);
  }
}

TEST(OperationTable, SetTrackCountSlotDecidesWhichTracksPlay) {
  for (int32_t count : {1, 2}) {
    SCOPED_TRACE(count);
    RawMachine m;
    Call<void>(m.get(), kSlotSetTrackCount, count);
    m.Note(1, kC4);
    m.Tick();
    std::vector<float> out;
    EXPECT_EQ(m.Render(out, kTick), count == 2);
  }
}

// Attributes written and applied between the tick that posts a delayed note and the note's
// start: only ApplyAttributes itself can have retuned the note.
std::vector<float> DelayedNoteAfterRetuning(bool apply) {
  RawMachine m;
  m.Note(0, kC4, 64);  // half a tick late
  m.Tick();
  for (int k = 0; k < kAttributeCount; ++k) m.get()->attributeValues[k] = kDefaultAttribute + 1000;
  if (apply) {
    Call<void>(m.get(), kSlotApplyAttributes);
  }
  std::vector<float> out;
  m.Render(out, 4 * kTick);
  return out;
}

TEST(OperationTable, ApplyAttributesSlotRetunes) {
  EXPECT_NE(FirstDifference(DelayedNoteAfterRetuning(true), DelayedNoteAfterRetuning(false)), -1);
}

TEST(OperationTable, RunCommandSlotShowsTheAboutBox) {
  RawMachine m;
  const ShownMessages shown = WatchMessageBoxes([&] { Call<void>(m.get(), kSlotRunCommand, int32_t{0}); });
  EXPECT_EQ(shown.count, 1);
  EXPECT_EQ(shown.caption, "About zt morvenda2");
}

TEST(OperationTable, UnnamedSlotsKeepTheirDefaultsAndChangeNothing) {
  RawMachine plain;
  RawMachine called;
  float a[4] = {};
  float b[4] = {};
  int32_t word = 0;
  EXPECT_FALSE(Call<bool>(called.get(), kSlotReserved5, a, b, int32_t{4}, int32_t{0}));
  Call<void>(called.get(), kSlotReserved7, static_cast<void*>(&word));
  Call<void>(called.get(), kSlotReserved11, int32_t{3});
  EXPECT_FALSE(Call<bool>(called.get(), kSlotReserved12, int32_t{3}));
  Call<void>(called.get(), kSlotReserved13, int32_t{1}, int32_t{2}, int32_t{3});
  Call<void>(called.get(), kSlotReserved14, static_cast<void*>(&word));
  EXPECT_EQ(Call<void*>(called.get(), kSlotReserved16), nullptr);
  EXPECT_FALSE(
      Call<bool>(called.get(), kSlotReserved17, static_cast<void*>(a), static_cast<void*>(b), int32_t{4}));
  Call<void>(called.get(), kSlotReserved18);
  EXPECT_EQ(Call<int32_t>(called.get(), kSlotReserved19, int32_t{3}), -1);
  std::vector<float> expected;
  std::vector<float> heard;
  for (RawMachine* m : {&plain, &called}) {
    m->Note(0, kC4);
    m->Tick();
  }
  plain.Render(expected, 2 * kTick);
  called.Render(heard, 2 * kTick);
  EXPECT_EQ(FirstDifference(heard, expected), -1);
  EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
  EXPECT_EQ(word, 0);
}

}  // namespace
