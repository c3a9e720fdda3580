// The machine as a host drives it: through the operation table and the value blocks only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "machine/constants.h"
#include "tests/hosted_machine.h"
#include "tests/message_box_watch.h"

namespace {

// Octave in the high four bits, note name in the low four: 4 × 16 + 1, where name 1 is C.
constexpr uint8_t kC4 = 0x41;

TEST(Boundary, ANotePlaysAndReportsSound) {
  HostedMachine m;
  m.Note(0, kC4, 128);
  std::vector<float> out;
  EXPECT_TRUE(m.TickAndRender(out));
  float peak = 0.0f;
  for (float x : out) peak = std::max(peak, std::fabs(x));
  // Output samples are not scaled to ±1, so a sounding note peaks far above 1.
  EXPECT_GT(peak, 1000.0f);
}

TEST(Boundary, CreateMachineGivesSeparateMachinesThatDestroyFrees) {
  MachineLibrary& library = BuiltMachineLibrary();
  MachineBase* machines[3];
  for (MachineBase*& m : machines) {
    m = CallCreateMachine(library.createMachine);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AttributeValuesField(m)) % alignof(int32_t), 0u);
    for (int k = 0; k < kAttributeCount; ++k) EXPECT_EQ(AttributeValuesField(m)[k], kDefaultAttribute);
    EXPECT_EQ(TimingField(m), nullptr);  // the host's to set
  }
  EXPECT_NE(GlobalValuesField(machines[0]), GlobalValuesField(machines[1]));
  EXPECT_NE(TrackValuesField(machines[1]), TrackValuesField(machines[2]));
  for (MachineBase* m : machines) CallDelete(m);  // the table's destructor is Destroy
  EXPECT_STREQ(library.getInfo()->name, "zt morvenda2");
}

// Standard error stands in for the message box where the platform has none.
TEST(Boundary, AboutCommandShowsTheAboutBoxAndOthersDoNothing) {
  HostedMachine m;
  const ShownMessages about = WatchMessageBoxes([&] { m.RunCommand(0); });
  EXPECT_EQ(about.count, 1);
  EXPECT_EQ(about.caption, "About zt morvenda2");
  EXPECT_EQ(about.text, "zt morvenda2 v2.07\n\n");
  for (int index : {1, 2, -1}) {
    EXPECT_EQ(WatchMessageBoxes([&] { m.RunCommand(index); }).count, 0) << index;
  }
}

// A short song that leaves the first globals to their defaults, then changes the sound,
// retriggers, glides and releases.
std::vector<float> PlaySong(int32_t rate, HostStyle style) {
  HostedMachine m(rate, rate / 40, 4, style);
  std::vector<float> out;
  m.Note(0, 0x41, 128);
  m.Note(1, 0x48, 70, 30);
  m.TickAndRender(out, 100);
  m.SetGlobal(kShape, 70);
  m.SetGlobal(kAttack, 20);
  m.Note(2, 0x35, 100);
  m.TickAndRender(out, 100);
  m.TickAndRender(out, 100);
  m.SetGlobal(kWaveform, 131);
  m.SetGlobal(kLowpass, 30);
  // SetTrack takes the offset within a track's record, here 3. The target 0x51 lies one octave
  // above the 0x41 that track 0 started with.
  m.SetTrack(0, kBend - kNote, 0x51);
  m.TickAndRender(out, 100);
  m.SetGlobal(kRelease, 90);
  for (int t = 0; t < 3; ++t) m.Note(t, kNoteOff);
  // Keeps rendering after the note-offs so that the comparison also covers the release.
  for (int i = 0; i < 8; ++i) m.TickAndRender(out, 100);
  return out;
}

// A late rate can match the plain host because Render derives the phase scale, output filter and
// attack length again once the rate differs from the derived one. Code that caches another
// rate-dependent value in Setup must refresh it there too, or this test fails.
TEST(HostStyle, LateRateAndGlobalsEveryTickPlayLikeThePlainHost) {
  // The flags are rateAfterSetup, then globalsEveryTick; the remaining combination, both false, is
  // the plain host itself.
  const HostStyle styles[] = {{true, false}, {false, true}, {true, true}};
  for (int32_t rate : {22050, 48000, 96000}) {
    const std::vector<float> plain = PlaySong(rate, {});
    for (const HostStyle& style : styles) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, rate after set-up " << style.rateAfterSetup
                                      << ", globals every tick " << style.globalsEveryTick);
      EXPECT_EQ(FirstDifference(PlaySong(rate, style), plain), -1);
    }
  }
}

}  // namespace
