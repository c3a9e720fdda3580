// The player with a MIDI file, without a sound card: its tuning messages against the render,
// starting elsewhere, jumps and re-read files handed over as lanes, loops, and the beat shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/hosted_machine.h"
#include "tests/midi_bytes.h"
#include "tests/play_songs.h"
#include "tickhost/decibels.h"
#include "tickhost/play/midi_play.h"
#include "tickhost/play/play_terminal.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int kKey = 60;
constexpr int kOtherKey = 67;
constexpr int kFade = kRate / 200;  // the lane taken over from fades out under the new one

size_t SoundEnd(const std::vector<float>& samples) {
  size_t end = samples.size();
  while (end > 0 && samples[end - 1] == 0.0f) --end;
  return end;
}

// The heard samples end, before their trailing silence, with expected from its sample from on.
void ExpectEndsWith(const std::vector<float>& heard, const std::vector<float>& expected, size_t from) {
  const size_t end = SoundEnd(heard);
  const size_t expectedEnd = SoundEnd(expected);
  ASSERT_LT(from, expectedEnd);
  const size_t count = expectedEnd - from;
  ASSERT_GE(end, count);
  const std::vector<float> tail(heard.begin() + static_cast<std::ptrdiff_t>(end - count), heard.begin() + end);
  const std::vector<float> want(expected.begin() + static_cast<std::ptrdiff_t>(from),
                                expected.begin() + expectedEnd);
  EXPECT_EQ(tail, want);
}

// Where a lane playing the file silently up to frame goes on: the start of the run it stops at.
int64_t RunAfter(int key, int64_t frame) {
  const std::unique_ptr<MidiScript> script = TestMidiScript(key, kRate);
  MidiLane lane;
  std::string error;
  EXPECT_TRUE(lane.Init(BuiltMachineLibrary(), script.get(), &error)) << error;
  lane.SkipTo(frame);
  return lane.Place();
}

struct MidiRun {
  MidiPlayEngine engine;
  explicit MidiRun(int64_t start = 0, bool loop = false) {
    std::string error;
    EXPECT_TRUE(engine.Init(BuiltMachineLibrary(), TestMidiScript(kKey, kRate, loop), start, &error)) << error;
    engine.Start();
  }
};

// A tuning message between notes, and one on the tick where a note ends, which the releasing
// voice follows only when the message goes before the note's end, as render queues it.
TEST(MidiPlayEngine, PlaysTheFilesTuningMessagesAsRenderDoes) {
  for (const uint32_t tick : {120u, 960u}) {
    SCOPED_TRACE(testing::Message() << "tuning at tick " << tick);
    const MidiFile file = TestRetunedMidiFile(kKey, tick);
    ASSERT_EQ(file.tunings.size(), 1u);
    const std::vector<float> rendered = RenderedMidiSamples(file, kRate);
    ASSERT_NE(rendered, RenderedMidiSamples(kKey, kRate));  // the message retunes
    MidiPlayEngine engine;
    std::string error;
    ASSERT_TRUE(engine.Init(BuiltMachineLibrary(), TestMidiScript(file, kRate), 0, &error)) << error;
    engine.Start();
    std::vector<float> heard = PlayAll(engine, {256});
    ASSERT_GE(heard.size(), rendered.size());
    heard.resize(rendered.size());
    EXPECT_EQ(heard, rendered);
  }
}

// Key 57 held, then (a quarter second in) the fine and coarse tuning of RPN 0/1 and 0/2, then
// another note; 96 ticks per quarter at 120 bpm. Untuned, a controller the player ignores stands there.
MidiFile ChannelTunedFile(bool tuned) {
  const Bytes rpn = tuned ? Bytes{0xB0, 101, 0, 0, 100, 1, 0, 6, 80, 0, 100, 2, 0, 6, 40} : Bytes{0xB0, 2, 0};
  Bytes events = Event(0, {0x90, 57, 100});
  const Bytes rest[] = {
      Quantity(48),  rpn, Event(48, {0x90, 64, 90}), Event(96, {0x80, 57, 0}), Event(0, {0x80, 64, 0}),
      EndOfTrack(48)};
  for (const Bytes& b : rest) events.insert(events.end(), b.begin(), b.end());
  const Bytes bytes = MidiBytes(0, 96, {Track({events})});
  MidiFile file;
  MidiFileError error;
  EXPECT_TRUE(ReadMidiFile(bytes.data(), bytes.size(), &file, &error)) << error.message;
  return file;
}

TEST(MidiPlayEngine, PlaysTheChannelTuningAsRenderDoesFromAnyStart) {
  const MidiFile file = ChannelTunedFile(true);
  const std::vector<float> rendered = RenderedMidiSamples(file, kRate);
  ASSERT_NE(rendered, RenderedMidiSamples(ChannelTunedFile(false), kRate));  // the tuning is heard
  // From the start, and from after the tuning: the lane plays the file up to there silently.
  for (const int64_t start : {int64_t{0}, int64_t{kRate * 3 / 4}}) {
    SCOPED_TRACE(start);
    MidiPlayEngine engine;
    std::string error;
    ASSERT_TRUE(engine.Init(BuiltMachineLibrary(), TestMidiScript(file, kRate), start, &error)) << error;
    engine.Start();
    const int64_t from = engine.Position().fileFrame;
    const std::vector<float> heard = PlayAll(engine, {256});
    ASSERT_GE(heard.size(), rendered.size() - static_cast<size_t>(from));
    EXPECT_TRUE(std::equal(rendered.begin() + from, rendered.end(), heard.begin()));
  }
}

TEST(MidiPlayEngine, StartsAtATimeAsTheRenderGoesOnFromIt) {
  const std::vector<float> rendered = RenderedMidiSamples(kKey, kRate);
  for (const int64_t start : {int64_t{0}, int64_t{1000}, int64_t{kRate}, int64_t{kRate * 2 + 17}}) {
    SCOPED_TRACE(start);
    MidiRun run(start);
    const int64_t from = run.engine.Position().fileFrame;
    EXPECT_EQ(from, RunAfter(kKey, start));
    EXPECT_GE(from, start);
    EXPECT_LT(from, start + kMachineBlock);
    const std::vector<float> heard = PlayAll(run.engine, {256});
    ASSERT_GE(heard.size(), rendered.size() - static_cast<size_t>(from));
    EXPECT_TRUE(std::equal(rendered.begin() + from, rendered.end(), heard.begin()));
  }
}

// --start takes seconds up to the file's length as its message shows it, the end included.
TEST(MidiPlayStart, TakesSecondsUpToTheFilesEnd) {
  const std::unique_ptr<MidiScript> script = TestMidiScript(kKey, kRate);
  ASSERT_EQ(script->songFrames, 2 * kRate + kRate / 5);  // 2.2 s
  struct StartCase {
    const char* text;
    int64_t frame;  // -1: refused
  };
  const StartCase cases[] = {
      {"0", 0},
      {"1", kRate},
      {"1e0", kRate},
      {"2.2", script->songFrames},
      {"2.2000", script->songFrames},
      {"2.201", -1},
      {"-1", -1},
      {"", -1},
      {"1:00", -1},
      {"2.2s", -1},
      {"nan", -1},
      {"inf", -1},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t frame = -1;
    std::string error;
    EXPECT_EQ(MidiStartFrame(c.text, *script, &frame, &error), c.frame >= 0) << error;
    if (c.frame >= 0) {
      EXPECT_EQ(frame, c.frame);
    } else {
      EXPECT_EQ(error, "--start " + std::string(c.text) + ": expected seconds from 0 to 2.2 into test.mid");
    }
  }
  // The end itself: only the release tail plays.
  MidiRun run(script->songFrames);
  EXPECT_EQ(run.engine.Position().fileFrame, script->songFrames);
  PlayAll(run.engine, {512});
  EXPECT_TRUE(run.engine.Position().finished);
}

TEST(MidiPlayEngine, AJumpPlaysFromItsPlaceAsTheRenderDoes) {
  const std::vector<float> rendered = RenderedMidiSamples(kKey, kRate);
  struct JumpCase {
    int64_t to;
    int64_t expected;  // where the file goes on
  };
  const JumpCase cases[] = {
      {kRate / 2, RunAfter(kKey, kRate / 2)}, {-5 * kRate, 0}, {kRate + 3, RunAfter(kKey, kRate + 3)}};
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(c.to);
    MidiRun run;
    PlayAll(run.engine, {512}, kRate);
    std::string error;
    ASSERT_TRUE(run.engine.Prepare(BuiltMachineLibrary(), nullptr, c.to, false, &error)) << error;
    const std::vector<float> heard = PlayAll(run.engine, {512});
    EXPECT_EQ(run.engine.Replacements(), 1);
    run.engine.Reclaim();
    ExpectEndsWith(heard, rendered, static_cast<size_t>(c.expected + kFade));
  }
}

// Arrow keys pressed while a jump is played up to its place, before the callback has taken it,
// add up: three steps back go back three steps, and a file read again stays the one played.
TEST(MidiPlayEngine, JumpsMadeBeforeTheCallbackTakesTheLastAddUp) {
  constexpr int64_t kStep = kRate / 2;
  struct QueueCase {
    const char* what;
    int readAgainKey;  // a file read again just before the jumps; 0: none
  };
  for (const QueueCase& c : {QueueCase{"three jumps", 0}, QueueCase{"after a file read again", kOtherKey}}) {
    SCOPED_TRACE(c.what);
    MidiRun run(2 * kRate);
    const int key = c.readAgainKey != 0 ? c.readAgainKey : kKey;
    std::string error;
    int64_t expected = run.engine.Position().fileFrame;
    if (c.readAgainKey != 0) {
      ASSERT_TRUE(run.engine.Prepare(BuiltMachineLibrary(), TestMidiScript(key, kRate), expected, true, &error))
          << error;
      expected = RunAfter(key, expected + kRate / 10);  // a little ahead of the callback, which it waits for
    }
    for (int press = 0; press < 3; ++press) {
      ASSERT_TRUE(run.engine.JumpBy(BuiltMachineLibrary(), -kStep, &error)) << error;
      expected = RunAfter(key, expected - kStep);
    }
    const std::vector<float> heard = PlayAll(run.engine, {512});
    EXPECT_EQ(run.engine.Replacements(), 1);
    ExpectEndsWith(heard, RenderedMidiSamples(key, kRate), static_cast<size_t>(expected + kFade));
  }
}

TEST(MidiPlayEngine, AFileReadAgainGoesOnAtTheSameTime) {
  const std::vector<float> other = RenderedMidiSamples(kOtherKey, kRate);
  MidiRun run;
  PlayAll(run.engine, {256}, kRate);
  const int64_t at = run.engine.Position().fileFrame;
  std::string error;
  ASSERT_TRUE(run.engine.Prepare(BuiltMachineLibrary(), TestMidiScript(kOtherKey, kRate), at, true, &error))
      << error;
  const std::vector<float> heard = PlayAll(run.engine, {256});
  EXPECT_EQ(run.engine.Replacements(), 1);
  // The other file from a little after the time it was read at (the lane catches up with the
  // callback, a little ahead) and the fade, to the end of its render.
  ExpectEndsWith(heard, other, static_cast<size_t>(at + kRate / 10 + kMachineBlock + kFade));
}

TEST(MidiPlayEngine, LoopsPlayTheFileAgainAndNeverFinish) {
  MidiRun run(0, true);
  const int64_t length = run.engine.Current().songFrames;
  const std::vector<float> heard = PlayAll(run.engine, {1024}, 3 * length);
  EXPECT_FALSE(run.engine.Position().finished);
  EXPECT_FALSE(run.engine.Position().tail);
  EXPECT_LT(run.engine.Position().fileFrame, length);
  // The second pass plays the first again. Not sample for sample: the voices' oscillators run on
  // from the pass before. So its level in each 25 ms window is the first pass's, within 2 dB
  // (differing phases move it by up to 1.2 dB here, an event moved by a window or left out by 3 dB
  // and more), and silent where that is.
  constexpr int64_t kWindow = kRate / 40;
  constexpr double kSilentDb = -60.0;
  const auto levelDb = [&heard](int64_t from) {
    double energy = 0.0;
    for (int64_t k = from; k < from + kWindow; ++k) energy += static_cast<double>(heard[k]) * heard[k];
    return PowerDb(energy / kWindow, -300.0);
  };
  int sounding = 0;
  for (int64_t w = 0; w + kWindow <= length; w += kWindow) {
    const double first = levelDb(w);
    const double second = levelDb(length + w);
    SCOPED_TRACE(testing::Message() << "window at " << w << ": " << first << " and " << second << " dB");
    if (first < kSilentDb) {
      EXPECT_LT(second, kSilentDb);
    } else {
      EXPECT_NEAR(second, first, 2.0);
      ++sounding;
    }
  }
  EXPECT_GT(sounding, 60);  // of 88
}

TEST(MidiPlayEngine, ShowsTheBeatThroughTheTempoMap) {
  const MidiFile file = TestMidiFile(kKey);
  struct BeatCase {
    double seconds;
    double beat;
  };
  // 120 bpm for two quarters (1 s), then 150 bpm.
  for (const BeatCase& c : {BeatCase{0.0, 1.0}, BeatCase{0.5, 2.0}, BeatCase{1.0, 3.0}, BeatCase{1.4, 4.0}}) {
    EXPECT_NEAR(MidiBeat(file, c.seconds), c.beat, 1e-9) << c.seconds;
  }
  MidiFile smpte = file;
  smpte.smpte = true;
  EXPECT_EQ(MidiBeat(smpte, 1.0), -1.0);
  StatusView view;
  view.beat = 4.25;
  view.seconds = 1.5;
  view.songSeconds = 2.2;
  EXPECT_EQ(StatusLine(view).rfind("beat 4.2  0:01.5 / 0:02.2  [", 0), 0u) << StatusLine(view);
  view.beat = -1.0;
  EXPECT_EQ(StatusLine(view).rfind("MIDI  0:01.5", 0), 0u) << StatusLine(view);
}

}  // namespace
