// Dense passages through the plug-in (tests/dense_passages.h): the lag stays within two machine
// blocks, the sound stops within one release of the last note-off or panic, and a note after the
// passage starts on its frame.
#include <gtest/gtest.h>

#include <vector>

#include "hostkit/machine_output.h"
#include "tests/dense_passages.h"
#include "tests/hosted_machine.h"
#include "tests/lv2_host.h"

namespace {

constexpr int64_t kLatency = 32;             // the look-ahead the plug-in reports
constexpr int64_t kBlock = kMachineBlock;    // a voice ends at the end of a machine block: one more at most
constexpr int64_t kProbeAfter = 3 * kBlock;  // past the last event's lag and the first block it starts

std::vector<HostEvent> HostEvents(const DensePassage& p) {
  std::vector<HostEvent> events;
  events.reserve(p.messages.size() + 1);
  for (const DenseMessage& m : p.messages) events.push_back({m.frame, {m.bytes[0], m.bytes[1], m.bytes[2]}});
  return events;
}

// Frames from the note-offs to the end of the sound for every voice at full level, released
// together: the longest release (the output filters' tail grows with the level they carry).
int64_t ReleaseFrames(Lv2Host& host) {
  constexpr int64_t kOff = 4096;  // well past the attack at every rate
  std::vector<HostEvent> chord;
  for (int k = 0; k < 16; ++k) {
    chord.push_back(NoteOn(0, 36 + 3 * k, 127));
    chord.push_back(NoteOff(kOff, 36 + 3 * k));
  }
  host.Reactivate();
  const std::vector<float> out = host.Render(chord, 1 << 17);
  return static_cast<int64_t>(SoundEndIn(out)) - (kOff + kLatency);
}

TEST(Lv2Density, EveryEventComesWithinTwoBlocksAndTheSoundStopsWithinARelease) {
  for (int32_t rate : {8000, 44100, 48000}) {
    Lv2Host host(rate);
    const int64_t release = ReleaseFrames(host);
    ASSERT_GT(release, 0);
    for (const DensePassage& p : DensePassages(rate)) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << p.name);
      const int64_t stopBy = p.lastEnding + kLatency + kLongestLag + release + kBlock;
      const int64_t probe = p.last + kProbeAfter;
      const int64_t frames = std::max(stopBy, probe + kLatency) + 4096;
      std::vector<HostEvent> events = HostEvents(p);
      host.Reactivate();
      const std::vector<float> without = host.Render(events, frames, p.hostBlock);
      EXPECT_LE(static_cast<int64_t>(SoundEndIn(without)), stopBy);
      // After the passage the lag is back within the first block's rule: a lone note is on time.
      events.push_back(NoteOn(probe, 72));
      host.Reactivate();
      const std::vector<float> with = host.Render(events, frames, p.hostBlock);
      // The machine's first sample of a note is 0 (its attack starts there); the next one sounds.
      EXPECT_EQ(FirstDifference(with, without), probe + kLatency + 1);
    }
  }
}

// A note-on within another note's first block waits for its end; a panic that comes before then
// goes in the same tick, and the waiting note never starts: the output is the first note's alone.
// Both what waits for a voice (a note that has not started, its own note-off) and what a panic
// follows go in the panic's tick, so the note between never sounds.
TEST(Lv2Density, APanicEndsTheNotesThatHaveNotStarted) {
  constexpr int64_t kNote = 320;
  const struct {
    const char* name;
    std::vector<HostEvent> between;
  } cases[] = {
      {"a note that has not started", {NoteOn(kNote + 3, 67)}},
      {"a note and its note-off, which would wait for its start", {NoteOn(kNote + 3, 67), NoteOff(kNote + 5, 67)}},
  };
  for (int panic : {120, 123}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << panic << ", " << c.name);
      Lv2Host host;
      const std::vector<HostEvent> alone = {NoteOn(kNote, 60), Controller(kNote + 10, panic, 0)};
      const std::vector<float> expected = host.Render(alone, 1 << 15);
      std::vector<HostEvent> events = alone;
      events.insert(events.end(), c.between.begin(), c.between.end());
      host.Reactivate();
      EXPECT_EQ(FirstDifference(host.Render(events, 1 << 15), expected), -1);
    }
  }
}

}  // namespace
