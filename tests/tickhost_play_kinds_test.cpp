// What the player does alike for a song and a MIDI file, one typed test over both kinds of
// performance: it plays what render writes, ends the tail where render ends it, and is silent
// until started and while paused.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/hosted_machine.h"
#include "tests/play_songs.h"
#include "tickhost/play/midi_play.h"
#include "tickhost/play/play_engine.h"

namespace {

constexpr int32_t kRate = 48000;

// A song of 24 rows, as play and render take it.
struct SongKind {
  using Engine = PlayEngine;
  static std::string Text() { return TestSongText(0x00, "C-5", 24); }
  static std::vector<float> Rendered(double tailSeconds = 30.0, bool* tailCut = nullptr) {
    return RenderedSamples(Text(), kRate, tailSeconds, tailCut);
  }
  static bool Init(Engine& engine, double tailSeconds, std::string* error) {
    PlaySettings settings;
    settings.tailLimitSeconds = tailSeconds;
    return engine.Init(BuiltMachineLibrary(), TestScript(Text(), kRate), settings, error);
  }
};

// The test MIDI file of key 60, about 2.2 s.
struct MidiKind {
  using Engine = MidiPlayEngine;
  static std::vector<float> Rendered(double tailSeconds = 30.0, bool* tailCut = nullptr) {
    return RenderedMidiSamples(TestMidiFile(60), kRate, tailSeconds, tailCut);
  }
  static bool Init(Engine& engine, double tailSeconds, std::string* error) {
    return engine.Init(BuiltMachineLibrary(), TestMidiScript(TestMidiFile(60), kRate, false, tailSeconds), 0,
                       error);
  }
};

template <class Kind>
class PlayEither : public testing::Test {
 protected:
  // A started engine of the kind, with the tail limit.
  std::unique_ptr<typename Kind::Engine> Started(double tailSeconds = 30.0) {
    auto engine = std::make_unique<typename Kind::Engine>();
    std::string error;
    EXPECT_TRUE(Kind::Init(*engine, tailSeconds, &error)) << error;
    engine->Start();
    return engine;
  }
};

using Kinds = testing::Types<SongKind, MidiKind>;
TYPED_TEST_SUITE(PlayEither, Kinds, KindName<SongKind>);

// heard is rendered and then silence only: the player's output once finished.
void ExpectRenderThenSilence(const std::vector<float>& heard, const std::vector<float>& rendered) {
  ASSERT_GE(heard.size(), rendered.size());
  EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), heard.begin()));
  EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(rendered.size()), heard.end(),
                          [](float x) { return x == 0.0f; }));
}

TYPED_TEST(PlayEither, PlaysWhatRenderWritesInCallbacksOfAnySize) {
  const std::vector<float> rendered = TypeParam::Rendered();
  const std::vector<std::vector<int>> sizes = {{1}, {64}, {256}, {1024}, {17, 1000, 333}};
  for (const std::vector<int>& size : sizes) {
    SCOPED_TRACE(testing::Message() << "first callback " << size.front() << " frames");
    auto engine = this->Started();
    ExpectRenderThenSilence(PlayAll(*engine, size), rendered);
    EXPECT_TRUE(engine->Position().tail);
  }
}

// A tail limit shorter than a host block, or than one sample, ends the tail where render ends it
// and reports the cut as render does; after it only silence, never samples from past the render.
TYPED_TEST(PlayEither, EndsTheTailAtItsLimitAsRenderDoes) {
  for (const double tail : {0.0, 1e-6, 0.001, 0.01, 30.0}) {
    SCOPED_TRACE(testing::Message() << "--tail " << tail);
    bool cut = false;
    const std::vector<float> rendered = TypeParam::Rendered(tail, &cut);
    auto engine = this->Started(tail);
    const std::vector<float> heard = PlayAll(*engine, {17, 1000, 333}, 1 << 20);
    ASSERT_TRUE(engine->Position().finished);
    EXPECT_EQ(engine->Position().tailCut, cut);
    ExpectRenderThenSilence(heard, rendered);
  }
}

TYPED_TEST(PlayEither, IsSilentUntilStartedAndWhilePaused) {
  typename TypeParam::Engine engine;
  std::string error;
  ASSERT_TRUE(TypeParam::Init(engine, 30.0, &error)) << error;
  std::vector<float> out(512, 1.0f);
  engine.Process(out.data(), 256, 2);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
  engine.Start();
  const std::vector<float> before = PlayAll(engine, {256}, 4096);
  engine.SetPaused(true);
  std::fill(out.begin(), out.end(), 1.0f);
  engine.Process(out.data(), 256, 2);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return x == 0.0f; }));
  EXPECT_EQ(engine.Position().playedSamples, 4096);
  engine.SetPaused(false);
  // Playing on after the pause continues the render where it stopped.
  std::vector<float> heard = before;
  const std::vector<float> after = PlayAll(engine, {256});
  heard.insert(heard.end(), after.begin(), after.end());
  ExpectRenderThenSilence(heard, TypeParam::Rendered());
}

}  // namespace
