// The player's audio callback under the real-time rules, for a song and a MIDI file alike (one
// typed test over both kinds): no allocation and no lock (counted for the whole process, or for
// the audio thread alone, by realtime_watch.cpp), no system call (a child in the kernel's strict
// mode), across callbacks of every size, pauses, jumps, loops and songs or lanes handed over while
// it plays; and on a JACK server's audio thread, where one runs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosted_machine.h"
#include "tests/jack_recorder.h"
#include "tests/play_songs.h"
#include "tests/realtime_watch.h"
#include "tickhost/play/audio_output.h"
#include "tickhost/play/midi_play.h"
#include "tickhost/play/play_engine.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int kChannels = 2;
constexpr int kCallbackSizes[] = {1, 17, 64, 256, 441, 1024, 4096};
constexpr int kLargestCallback = 4096;

constexpr int kMidiKey = 60;

std::unique_ptr<PlayScript> Variant(int round, int32_t rate = kRate) {
  // Songs of other shapes in turn, so that replacements change the track count, the tick length,
  // the attributes and the sections.
  const std::string texts[] = {TestSongText(0x81 + round, "G-5", 24), ThreeTrackSongText(), TwoPatternSongText()};
  return TestScript(texts[round % 3], rate);
}

// A song, looping; songs of other shapes handed over, and jumps.
struct SongKind {
  using Engine = PlayEngine;
  static bool Init(Engine& engine, int32_t rate, std::string* error) {
    PlaySettings settings;
    settings.loop = true;
    return engine.Init(BuiltMachineLibrary(), TestScript(TestSongText(0x00, "C-5", 32), rate), settings, error);
  }
  // Between two callbacks of a stretch, beside the pauses.
  static void Command(Engine& engine, int k) {
    if (k % 11 == 3) engine.Jump(k % 2 == 0 ? 1 : -1);
  }
  // The control thread's work before a stretch.
  static void HandOver(Engine& engine, int round, int32_t rate) { engine.Replace(Variant(round, rate)); }
  // A round of a user at the keys and an editor saving, while a JACK server plays.
  static void HandOverWhilePlaying(Engine& engine, int round, int32_t rate) {
    engine.Replace(Variant(round, rate));
    if (round % 3 == 1) engine.Jump(round % 2 == 0 ? 1 : -1);
  }
  // What the strict run hands over between its two stretches, made before it: without freeing
  // anything, since the slot is empty and nothing is reclaimed there.
  struct Strict {
    std::shared_ptr<PlayScript> next;
    explicit Strict(Engine&) : next(Variant(0).release()) {}
    void Between(Engine& engine) { engine.Replace(std::unique_ptr<PlayScript>(new PlayScript(std::move(*next)))); }
  };
};

// A MIDI file that retunes, looping; lanes handed over for jumps and for files read again
// (waiting for their time, or at once).
struct MidiKind {
  using Engine = MidiPlayEngine;
  static bool Init(Engine& engine, int32_t rate, std::string* error) {
    return engine.Init(BuiltMachineLibrary(), TestMidiScript(TestRetunedMidiFile(kMidiKey), rate, true), 0, error);
  }
  static void Command(Engine&, int) {}
  static void HandOver(Engine& engine, int round, int32_t rate) {
    const int64_t to = engine.Position().fileFrame + (round % 2 == 0 ? rate : -rate);
    std::unique_ptr<MidiScript> next = round % 3 == 0 ? TestMidiScript(kMidiKey + round, rate, true) : nullptr;
    std::string error;
    ASSERT_TRUE(engine.Prepare(BuiltMachineLibrary(), std::move(next), to, round % 3 == 0, &error)) << error;
  }
  // A file read again goes on at the callback's time; a jump moves a second either way.
  static void HandOverWhilePlaying(Engine& engine, int round, int32_t rate) {
    const bool reread = round % 2 == 0;
    const int64_t to = engine.Position().fileFrame + (reread ? 0 : (round % 4 == 1 ? 1 : -1) * rate);
    std::string error;
    ASSERT_TRUE(engine.Prepare(BuiltMachineLibrary(),
                               reread ? TestMidiScript(kMidiKey + round, rate, true) : nullptr, to, reread,
                               &error))
        << error;
  }
  struct Strict {
    explicit Strict(Engine& engine) {
      std::string error;
      engine.Prepare(BuiltMachineLibrary(), TestMidiScript(kMidiKey + 5, kRate, true), kRate, false, &error);
    }
    void Between(Engine&) {}
  };
};

template <class Kind>
class PlayRealtime : public testing::Test {};

using Kinds = testing::Types<SongKind, MidiKind>;
TYPED_TEST_SUITE(PlayRealtime, Kinds, KindName<SongKind>);

// Callbacks of every size, with the control thread's commands between them; none of it allocates.
template <class Kind>
void PlayStretch(typename Kind::Engine& engine, float* out, int round) {
  for (int k = 0; k < 40; ++k) {
    const int frames = kCallbackSizes[(k + round) % (sizeof(kCallbackSizes) / sizeof(kCallbackSizes[0]))];
    engine.Process(out, frames, kChannels);
    if (k % 13 == 5) engine.SetPaused(!engine.Paused());
    Kind::Command(engine, k);
    engine.Position();
    engine.TakePeak();
  }
  engine.SetPaused(false);
}

TYPED_TEST(PlayRealtime, CallbackAllocatesNothingAndTakesNoLock) {
  typename TypeParam::Engine engine;
  std::string error;
  ASSERT_TRUE(TypeParam::Init(engine, kRate, &error)) << error;
  engine.Start();
  std::vector<float> out(static_cast<size_t>(kLargestCallback) * kChannels);
  heapCalls = 0;
  lockCalls = 0;
  for (int round = 0; round < 30; ++round) {
    ASSERT_NO_FATAL_FAILURE(TypeParam::HandOver(engine, round, kRate));  // not counted
    engine.Reclaim();
    BeginCounting();
    PlayStretch<TypeParam>(engine, out.data(), round);
    EndCounting();
  }
  EXPECT_GE(engine.Replacements(), 25);
  EXPECT_EQ(heapCalls.load(), 0);
  EXPECT_EQ(lockCalls.load(), 0);
}

TYPED_TEST(PlayRealtime, CallbackMakesNoSystemCall) {
  const StrictRun run = RunWithoutSystemCalls([] {
    auto engine = std::make_shared<typename TypeParam::Engine>();
    std::string error;
    TypeParam::Init(*engine, kRate, &error);
    engine->Start();
    auto strict = std::make_shared<typename TypeParam::Strict>(*engine);
    auto out = std::make_shared<std::vector<float>>(static_cast<size_t>(kLargestCallback) * kChannels);
    return [engine, strict, out]() mutable {
      PlayStretch<TypeParam>(*engine, out->data(), 0);
      strict->Between(*engine);
      PlayStretch<TypeParam>(*engine, out->data(), 1);
      return engine->Replacements() == 1;
    };
  });
  EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
  EXPECT_TRUE(run.reported);
  EXPECT_TRUE(run.result);
}

template <class Engine>
void WatchedFeed(float* out, int frames, int channels, void* engine) {
  WatchThisThread();
  static_cast<Engine*>(engine)->Process(out, frames, channels);
}

// A started stream into the recorder that the engine's callback feeds, once the audio thread has
// said which it is, so that counting can begin.
template <class Engine>
void StartWatchedOutput(const JackRecorder& recorder, Engine& engine, std::unique_ptr<AudioOutput>* output) {
  *output = NewAudioOutput();
  OutputRequest request;
  request.backend = "jack";
  request.device = recorder.Name();
  request.clientName = "tickhost-rt";
  std::string error;
  ASSERT_TRUE((*output)->Open(request, WatchedFeed<Engine>, &engine, &error)) << error;
  ASSERT_TRUE((*output)->Start(&error)) << error;
  for (int wait = 0; wait < 1000 && engine.CallbackCount() < 2; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits, freeing what the callback lets go of as the control thread does, until the callback has
// taken over count replacements; false only after a limit that a stalled server alone reaches.
template <class Engine>
bool WaitForTakeovers(Engine& engine, int count) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (engine.Replacements() < count) {
    if (std::chrono::steady_clock::now() > limit) return false;
    engine.Reclaim();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  engine.Reclaim();
  return true;
}

// What the control thread does in a round of the tests below: hands something over (hand), waits
// until the callback has taken it unless paused, then toggles the pause on some rounds; a handover
// made while paused is taken once playing again. Every takeover is waited for, so the count is
// the same however the machine is loaded.
template <class Engine, class Hand>
void ControlRound(Engine& engine, int round, int* expected, bool* waiting, Hand hand) {
  hand();
  *waiting = true;
  const auto takeOver = [&] {
    if (engine.Paused() || !*waiting) return;
    ++*expected;
    *waiting = false;
    ASSERT_TRUE(WaitForTakeovers(engine, *expected)) << "round " << round;
  };
  takeOver();
  if (round % 5 == 2) engine.SetPaused(!engine.Paused());
  takeOver();
}

// The same on the audio thread of a JACK server, RtAudio's part of it included, while the control
// thread hands over songs or lanes, jumps and pauses as a user at the keys and an editor saving would.
TYPED_TEST(PlayRealtime, AudioThreadAllocatesNothingAndTakesNoLockThroughJack) {
  JackRecorder recorder(5.0);
  std::string why;
  if (!recorder.Open("tickhost-rt-rec", &why)) GTEST_SKIP() << why;
  typename TypeParam::Engine engine;
  std::string error;
  ASSERT_TRUE(TypeParam::Init(engine, recorder.Rate(), &error)) << error;
  std::unique_ptr<AudioOutput> output;
  ASSERT_NO_FATAL_FAILURE(StartWatchedOutput(recorder, engine, &output));
  heapCalls = 0;
  lockCalls = 0;
  BeginCounting();
  engine.Start();
  int expected = 0;
  bool waiting = false;
  for (int round = 0; round < 24; ++round) {
    ASSERT_NO_FATAL_FAILURE(ControlRound(engine, round, &expected, &waiting, [&] {
      TypeParam::HandOverWhilePlaying(engine, round, recorder.Rate());
    }));
  }
  EndCounting();
  output->Stop();
  WatchEveryThread();
  EXPECT_GT(engine.CallbackCount(), 20);
  EXPECT_EQ(engine.Replacements(), expected);
  EXPECT_EQ(expected, 15);  // none is taken while paused, and one made then is taken after
  EXPECT_EQ(heapCalls.load(), 0);
  EXPECT_EQ(lockCalls.load(), 0);
}

}  // namespace
