// The player with a song, without a sound card: where it starts, the positions, jumps, loops and
// re-read songs it plays, --start, and the keys and status line of a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/hosted_machine.h"
#include "tests/play_songs.h"
#include "tickhost/audio_writer.h"
#include "tickhost/play/play_engine.h"
#include "tickhost/play/play_terminal.h"

namespace {

// Checks the player by comparing sample vectors: a song text is played through PlayEngine's
// callback and must equal the offline render of the same text, or of one built to sound the same.
// Init has to come before Start, and each later PlayAll goes on from the position the engine has
// reached, so the order of calls within a test matters. Positions are checked in whole rows, using
// callbacks one row long. The remaining tests need no engine: they check how start texts, sections
// and rows map to steps, how terminal bytes become keys, and how a status line is laid out.
constexpr int32_t kRate = 48000;

// The engine's output once it has finished: the trailing silence after the tail goes.
std::vector<float> WithoutTrailingSilence(std::vector<float> samples, size_t length) {
  // The minimum keeps a too short output short. Padding it with zeros up to length could hide
  // missing samples that should be silent.
  samples.resize(std::min(samples.size(), length));
  return samples;
}

struct EngineRun {
  PlayEngine engine;
  // EXPECT rather than ASSERT, because a constructor cannot hold gtest's fatal assertions; a
  // failed Init is reported and the test runs on.
  explicit EngineRun(const std::string& text, PlaySettings settings = {}) {
    std::string error;
    EXPECT_TRUE(engine.Init(BuiltMachineLibrary(), TestScript(text, kRate), settings, &error)) << error;
    engine.Start();
  }
};

TEST(PlayEngine, StartsAtTheGivenPatternAndRowWithTheDefaults) {
  // Starting at row 4 of a song whose rows all carry the same values sounds as the song cut at
  // row 4, since the first tick carries the defaults either way.
  PlaySettings settings;
  // 12 rows less the 4 skipped leave 8, the length of the song rendered for comparison.
  settings.startStep = 4;
  EngineRun run(TestSongText(0x00, "C-5", 12), settings);
  const std::vector<float> heard = PlayAll(run.engine, {512});
  const std::vector<float> rendered = RenderedSamples(TestSongText(0x00, "C-5", 8), kRate);
  EXPECT_EQ(WithoutTrailingSilence(heard, rendered.size()), rendered);
}

TEST(PlayEngine, ReplacedSongPlaysFromTheNextRowWithTheMachineKept) {
  const int rows = 32;
  EngineRun run(TestSongText(0x00, "C-5", rows));
  std::vector<float> heard = PlayAll(run.engine, {300}, 10 * 1500 + 100);  // into row 10
  // Row 10 covers frames 15000 to 16499, so the swap is asked for inside it and must wait for row
  // 11.
  run.engine.Replace(TestScript(TestSongText(0x81, "G-5", rows), kRate));
  const std::vector<float> rest = PlayAll(run.engine, {300});
  heard.insert(heard.end(), rest.begin(), rest.end());
  ASSERT_EQ(run.engine.Replacements(), 1);
  EXPECT_EQ(run.engine.ReplacedAtStep(), 11);
  run.engine.Reclaim();
  // The expected song changes its values at row 11, the step the engine reported. Rendering it in
  // one go shows that notes already sounding carry across the swap.
  const std::vector<float> rendered = RenderedSamples(SplicedSongText(0x00, "C-5", 0x81, "G-5", 11, rows), kRate);
  EXPECT_EQ(WithoutTrailingSilence(heard, rendered.size()), rendered);
}

// A song saved while it plays (--watch) that ends before the place goes on from its nearest row;
// one saved in the release tail goes on after the old song's last row where it goes on there, and
// leaves the tail playing where it does not. Each takeover says so.
TEST(PlayEngine, ReplacedSongGoesOnFromTheNearestPlace) {
  constexpr int64_t kRow = 1500;  // samples at 48000 Hz
  struct TakeoverCase {
    const char* what;
    std::string before;
    int64_t playTo;
    std::string after;
    Takeover how;
    int64_t step;
    std::string news;
    std::string heardAs;  // the song whose render the whole play equals; empty: see below
  };
  const TakeoverCase cases[] = {
      {"shorter than the place", TestSongText(0x00, "C-5", 32), 20 * kRow + 100, TestSongText(0x81, "G-5", 16),
       Takeover::kNearest, 15,
       "test: read again; the song now ends before the place playing; playing on from pattern 1 (p) row 15",
       SplicedSongText(0x00, "C-5", 0x81, "G-5", 21, 22)},
      {"longer, in the tail", TestSongText(0x00, "C-5", 8), 8 * kRow + 300, TestSongText(0x81, "G-5", 16),
       Takeover::kSamePlace, 8, "test: read again; playing on from pattern 1 (p) row 8", ""},
      {"no longer, in the tail", TestSongText(0x00, "C-5", 8), 8 * kRow + 300, TestSongText(0x81, "G-5", 8),
       Takeover::kTailPlaysOn, 8, "test: read again; the song ends before the release tail, which plays on",
       TestSongText(0x00, "C-5", 8)},
  };
  for (const TakeoverCase& c : cases) {
    SCOPED_TRACE(c.what);
    EngineRun run(c.before);
    std::vector<float> heard = PlayAll(run.engine, {300}, c.playTo);
    run.engine.Replace(TestScript(c.after, kRate));
    const std::vector<float> rest = PlayAll(run.engine, {300});
    heard.insert(heard.end(), rest.begin(), rest.end());
    ASSERT_EQ(run.engine.Replacements(), 1);
    run.engine.Reclaim();
    EXPECT_EQ(run.engine.ReplacedHow(), c.how);
    EXPECT_EQ(run.engine.ReplacedAtStep(), c.step);
    EXPECT_EQ(TakeoverNews(run.engine.Current(), run.engine.ReplacedAtStep(), run.engine.ReplacedHow()), c.news);
    EXPECT_TRUE(run.engine.Position().finished);
    if (!c.heardAs.empty()) {
      const std::vector<float> rendered = RenderedSamples(c.heardAs, kRate);
      EXPECT_EQ(WithoutTrailingSilence(heard, rendered.size()), rendered);
    } else {
      // The old song to its end as render plays it, and then the new one's last eight rows, which
      // sound after the old song's render has fallen silent.
      const std::vector<float> rendered = RenderedSamples(c.before, kRate);
      EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + 8 * kRow, rendered.begin()));
      EXPECT_GT(heard.size(), static_cast<size_t>(16 * kRow));
      ASSERT_LT(rendered.size(), static_cast<size_t>(16 * kRow));
      EXPECT_TRUE(std::any_of(heard.begin() + static_cast<std::ptrdiff_t>(rendered.size()),
                              heard.begin() + 16 * kRow, [](float x) { return x != 0.0f; }));
    }
  }
}

TEST(PlayEngine, LoopsAndJumpsBySection) {
  PlaySettings settings;
  settings.loop = true;
  EngineRun run(TwoPatternSongText(), settings);
  const PlayScript& script = run.engine.Current();
  ASSERT_EQ(script.sections.size(), 2u);
  const int64_t tick = script.stepSamples[0];
  // With callbacks one row long, two of them play rows 0 and 1, and the position names the row
  // last played, not the next.
  PlayAll(run.engine, {static_cast<int>(tick)}, tick * 2);
  EXPECT_EQ(run.engine.Position().section, 0);
  EXPECT_EQ(run.engine.Position().row, 1);
  run.engine.Jump(1);
  PlayAll(run.engine, {static_cast<int>(tick)}, tick);
  EXPECT_EQ(run.engine.Position().section, 1);
  EXPECT_EQ(run.engine.Position().row, 0);
  // At the end of the order the song starts again instead of ending.
  PlayAll(run.engine, {static_cast<int>(tick)}, tick * script.sections[1].rows);
  EXPECT_EQ(run.engine.Position().section, 0);
  EXPECT_FALSE(run.engine.Position().tail);
  run.engine.Jump(-1);  // back from the first: the last, with the loop
  PlayAll(run.engine, {static_cast<int>(tick)}, tick);
  EXPECT_EQ(run.engine.Position().section, 1);
}

// The place in the song, which the status line shows beside its length: not the time played.
TEST(PlayEngine, TellsThePlaceInTheSong) {
  PlaySettings settings;
  settings.startStep = 4;  // pattern b
  EngineRun run(TwoPatternSongText(), settings);
  const PlayScript& script = run.engine.Current();
  const int64_t tick = script.stepSamples[0];
  const int64_t start = 4 * tick;
  EXPECT_EQ(run.engine.Position().songSample, start);
  // Within a host block of the samples played from there: the block rendering is the place.
  PlayAll(run.engine, {100}, 1000);
  EXPECT_GT(run.engine.Position().songSample, start + 1000 - kHostBlockSize);
  EXPECT_LE(run.engine.Position().songSample, start + 1000);
  run.engine.Jump(-1);  // back to a, at the next row
  PlayAll(run.engine, {100}, tick);
  EXPECT_EQ(run.engine.Position().section, 0);
  EXPECT_LT(run.engine.Position().songSample, tick);
  run.engine.Jump(5);  // past the end: the song's length
  PlayAll(run.engine, {100}, tick);
  EXPECT_TRUE(run.engine.Position().tail);
  EXPECT_EQ(run.engine.Position().songSample, script.songSamples);
}

TEST(PlayEngine, JumpsPastTheEndIntoTheTailAndBack) {
  EngineRun run(TwoPatternSongText());
  const int64_t tick = run.engine.Current().stepSamples[0];
  PlayAll(run.engine, {static_cast<int>(tick)}, tick);
  // Without the loop, a jump beyond the last section lands in the release tail instead of wrapping
  // round.
  run.engine.Jump(5);
  PlayAll(run.engine, {static_cast<int>(tick)}, tick);
  EXPECT_TRUE(run.engine.Position().tail);
  // One back from the tail is the last section, not the one played before the jump.
  run.engine.Jump(-1);
  PlayAll(run.engine, {256}, tick);
  EXPECT_FALSE(run.engine.Position().tail);
  EXPECT_EQ(run.engine.Position().section, 1);
}

// One start text and its outcome; step is compared only when found is true.
struct StartCase {
  const char* text;
  bool found;
  int64_t step;
};

TEST(PlayStart, FindsPatternsByNameOrPlaceAndRows) {
  // Places count from 1 but rows from 0. The first pattern has 4 rows, so "2:3" is step 4 + 3 = 7,
  // while "a:4" is refused rather than running on into the next pattern.
  const StartCase cases[] = {
      {"a", true, 0},   {"b", true, 4},    {"1", true, 0},    {"2", true, 4},   {"2:3", true, 7},
      {"b:0", true, 4}, {"a:3", true, 3},  {"a:4", false, 0}, {"0", false, 0},  {"3", false, 0},
      {"c", false, 0},  {"b:x", false, 0}, {"", false, 0},    {"b:", false, 0}, {"-1", false, 0},
  };
  const std::unique_ptr<PlayScript> script = TestScript(TwoPatternSongText(), kRate);
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t step = -1;
    std::string error;
    EXPECT_EQ(FindStart(*script, c.text, &step, &error), c.found) << error;
    if (c.found) {
      EXPECT_EQ(step, c.step);
    } else {
      // A refusal must name the option, so that the user knows which argument to correct.
      EXPECT_NE(error.find("--start"), std::string::npos);
    }
  }
}

// Patterns named as places: the name wins, as --help says.
TEST(PlayStart, TakesAPatternsNameBeforeAPlaceInTheOrder) {
  std::string text = TwoPatternSongText();
  text.replace(text.find("pattern a"), 9, "pattern 2");
  text.replace(text.find("pattern b"), 9, "pattern 1");
  text.replace(text.find("order a b"), 9, "order 2 1");
  const std::unique_ptr<PlayScript> script = TestScript(text, kRate);
  for (const StartCase& c : {StartCase{"1", true, 4}, StartCase{"2", true, 0}, StartCase{"1:2", true, 6}}) {
    SCOPED_TRACE(c.text);
    int64_t step = -1;
    std::string error;
    ASSERT_TRUE(FindStart(*script, c.text, &step, &error)) << error;
    EXPECT_EQ(step, c.step);
  }
}

TEST(PlayScript, MapsSectionsAndRowsToStepsAndBack) {
  const std::unique_ptr<PlayScript> script = TestScript(TwoPatternSongText(), kRate);
  EXPECT_EQ(script->StepAt(0, 2), 2);
  EXPECT_EQ(script->StepAt(0, 4), 4);  // past the end of a section: the next one's start
  EXPECT_EQ(script->StepAt(1, 5), 9);
  // The sections have 4 and 6 rows, 10 steps in all; row 6 of the second is already the end, and
  // so is any place in a section that does not exist.
  EXPECT_EQ(script->StepAt(1, 6), script->StepCount());
  EXPECT_EQ(script->StepAt(7, 0), script->StepCount());
  int section = -1;
  int row = -1;
  script->PlaceOf(6, &section, &row);
  EXPECT_EQ(section, 1);
  EXPECT_EQ(row, 2);
  script->PlaceOf(script->StepCount(), &section, &row);
  // The end of the song maps to the section number after the last, here 2.
  EXPECT_EQ(section, 2);
}

TEST(PlayTerminal, ReadsSpaceQAndBothFormsOfTheArrows) {
  // Arrows arrive as ESC [ or ESC O plus a letter. The x and the up arrow give no key, and Q
  // counts as q.
  const std::vector<PlayKey> keys = ParseKeys(std::string(" q\x1b[D\x1b[C\x1bOD\x1bOCxQ\x1b[A\x1b", 19));
  const std::vector<PlayKey> expected = {PlayKey::kPause, PlayKey::kQuit,    PlayKey::kBack, PlayKey::kForward,
                                         PlayKey::kBack,  PlayKey::kForward, PlayKey::kQuit};
  EXPECT_EQ(keys, expected);
}

TEST(PlayTerminal, ShowsPositionTimeAndLevelOnOneLine) {
  StatusView view;
  // Sections are held from 0 and shown from 1, while the row is shown as it is held.
  view.section = 1;
  view.sections = 3;
  view.name = "lead";
  view.row = 7;
  view.rows = 32;
  view.seconds = 72.34;
  view.songSeconds = 125.0;
  // Half of the 20 cells are filled at -30 dB.
  view.levelDb = -30.0;
  EXPECT_EQ(StatusLine(view), "pattern 2/3 lead  row 07/32  1:12.3 / 2:05.0  [##########----------]  -30.0 dB");
  view.paused = true;
  view.levelDb = -200.0;
  EXPECT_EQ(StatusLine(view),
            "pattern 2/3 lead  row 07/32  1:12.3 / 2:05.0  [--------------------]   -inf dB  paused");
  view.tail = true;
  view.paused = false;
  // Above 0 dB the bar stays at its 20 cells while the number still shows the real level.
  view.levelDb = 3.0;
  EXPECT_EQ(StatusLine(view), "release tail  1:12.3 / 2:05.0  [####################]    3.0 dB");
}

}  // namespace
