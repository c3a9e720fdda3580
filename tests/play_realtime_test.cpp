// The player's audio callback under the real-time rules: no allocation and no lock (counted for
// the whole process, or for the audio thread alone, by realtime_watch.cpp), no system call (a child
// in the kernel's strict mode), across callbacks of every size, pauses, jumps, loops and songs
// handed over while it plays; and on a JACK server's audio thread, where one runs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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

// Callbacks of every size, with the control thread's commands between them; none of it allocates.
void PlayStretch(PlayEngine& engine, float* out, int round) {
  for (int k = 0; k < 40; ++k) {
    const int frames = kCallbackSizes[(k + round) % (sizeof(kCallbackSizes) / sizeof(kCallbackSizes[0]))];
    engine.Process(out, frames, kChannels);
    if (k % 13 == 5) engine.SetPaused(!engine.Paused());
    if (k % 11 == 3) engine.Jump(k % 2 == 0 ? 1 : -1);
    engine.Position();
    engine.TakePeak();
  }
  engine.SetPaused(false);
}

std::unique_ptr<PlayScript> Variant(int round, int32_t rate = kRate) {
  // Songs of other shapes in turn, so that replacements change the track count, the tick length,
  // the attributes and the sections.
  const std::string texts[] = {TestSongText(0x81 + round, "G-5", 24), ThreeTrackSongText(), TwoPatternSongText()};
  return TestScript(texts[round % 3], rate);
}

TEST(PlayRealtime, CallbackAllocatesNothingAndTakesNoLock) {
  PlayEngine engine;
  std::string error;
  PlaySettings settings;
  settings.loop = true;
  ASSERT_TRUE(
      engine.Init(BuiltMachineLibrary(), TestScript(TestSongText(0x00, "C-5", 32), kRate), settings, &error));
  engine.Start();
  std::vector<float> out(static_cast<size_t>(kLargestCallback) * kChannels);
  heapCalls = 0;
  lockCalls = 0;
  for (int round = 0; round < 30; ++round) {
    std::unique_ptr<PlayScript> next = Variant(round);  // the control thread's work, not counted
    engine.Replace(std::move(next));
    engine.Reclaim();
    BeginCounting();
    PlayStretch(engine, out.data(), round);
    EndCounting();
  }
  EXPECT_GE(engine.Replacements(), 25);
  EXPECT_EQ(heapCalls.load(), 0);
  EXPECT_EQ(lockCalls.load(), 0);
}

TEST(PlayRealtime, CallbackMakesNoSystemCall) {
  const StrictRun run = RunWithoutSystemCalls([] {
    auto engine = std::make_shared<PlayEngine>();
    std::string error;
    PlaySettings settings;
    settings.loop = true;
    engine->Init(BuiltMachineLibrary(), TestScript(TestSongText(0x00, "C-5", 32), kRate), settings, &error);
    engine->Start();
    auto next = std::shared_ptr<PlayScript>(Variant(0).release());
    auto out = std::make_shared<std::vector<float>>(static_cast<size_t>(kLargestCallback) * kChannels);
    return [engine, next, out]() mutable {
      PlayStretch(*engine, out->data(), 0);
      // Handed over without freeing anything: the slot is empty, and nothing is reclaimed here.
      engine->Replace(std::unique_ptr<PlayScript>(new PlayScript(std::move(*next))));
      PlayStretch(*engine, out->data(), 1);
      return engine->Replacements() == 1;
    };
  });
  EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
  EXPECT_TRUE(run.reported);
  EXPECT_TRUE(run.result);
}

// The same with a MIDI file: callbacks of every size, pauses, and lanes handed over between them
// for jumps and for files read again (waiting for their time, or at once); the first file retunes.
void PlayMidiStretch(MidiPlayEngine& engine, float* out, int round) {
  for (int k = 0; k < 40; ++k) {
    const int frames = kCallbackSizes[(k + round) % (sizeof(kCallbackSizes) / sizeof(kCallbackSizes[0]))];
    engine.Process(out, frames, kChannels);
    if (k % 13 == 5) engine.SetPaused(!engine.Paused());
    engine.Position();
    engine.TakePeak();
  }
  engine.SetPaused(false);
}

constexpr int kMidiKey = 60;

TEST(PlayRealtime, MidiCallbackAllocatesNothingAndTakesNoLock) {
  MidiPlayEngine engine;
  std::string error;
  ASSERT_TRUE(
      engine.Init(BuiltMachineLibrary(), TestMidiScript(TestRetunedMidiFile(kMidiKey), kRate, true), 0, &error))
      << error;
  engine.Start();
  std::vector<float> out(static_cast<size_t>(kLargestCallback) * kChannels);
  heapCalls = 0;
  lockCalls = 0;
  for (int round = 0; round < 30; ++round) {
    // The control thread's work, not counted.
    const int64_t to = engine.Position().fileFrame + (round % 2 == 0 ? kRate : -kRate);
    std::unique_ptr<MidiScript> next = round % 3 == 0 ? TestMidiScript(kMidiKey + round, kRate, true) : nullptr;
    ASSERT_TRUE(engine.Prepare(BuiltMachineLibrary(), std::move(next), to, round % 3 == 0, &error)) << error;
    engine.Reclaim();
    BeginCounting();
    PlayMidiStretch(engine, out.data(), round);
    EndCounting();
  }
  EXPECT_GE(engine.Replacements(), 25);
  EXPECT_EQ(heapCalls.load(), 0);
  EXPECT_EQ(lockCalls.load(), 0);
}

TEST(PlayRealtime, MidiCallbackMakesNoSystemCall) {
  const StrictRun run = RunWithoutSystemCalls([] {
    auto engine = std::make_shared<MidiPlayEngine>();
    std::string error;
    engine->Init(BuiltMachineLibrary(), TestMidiScript(TestRetunedMidiFile(kMidiKey), kRate, true), 0, &error);
    engine->Start();
    engine->Prepare(BuiltMachineLibrary(), TestMidiScript(kMidiKey + 5, kRate, true), kRate, false, &error);
    auto out = std::make_shared<std::vector<float>>(static_cast<size_t>(kLargestCallback) * kChannels);
    return [engine, out]() mutable {
      PlayMidiStretch(*engine, out->data(), 0);
      PlayMidiStretch(*engine, out->data(), 1);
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
// thread hands over songs, jumps and pauses as a user at the keys and an editor saving would.
TEST(PlayRealtime, AudioThreadAllocatesNothingAndTakesNoLockThroughJack) {
  JackRecorder recorder(5.0);
  std::string why;
  if (!recorder.Open("tickhost-rt-rec", &why)) GTEST_SKIP() << why;
  PlayEngine engine;
  std::string error;
  PlaySettings settings;
  settings.loop = true;
  ASSERT_TRUE(engine.Init(BuiltMachineLibrary(), TestScript(TestSongText(0x00, "C-5", 32), recorder.Rate()),
                          settings, &error));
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
      engine.Replace(Variant(round, recorder.Rate()));
      if (round % 3 == 1) engine.Jump(round % 2 == 0 ? 1 : -1);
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

TEST(PlayRealtime, MidiAudioThreadAllocatesNothingAndTakesNoLockThroughJack) {
  JackRecorder recorder(5.0);
  std::string why;
  if (!recorder.Open("tickhost-rt-rec", &why)) GTEST_SKIP() << why;
  MidiPlayEngine engine;
  std::string error;
  ASSERT_TRUE(engine.Init(BuiltMachineLibrary(), TestMidiScript(kMidiKey, recorder.Rate(), true), 0, &error));
  std::unique_ptr<AudioOutput> output;
  ASSERT_NO_FATAL_FAILURE(StartWatchedOutput(recorder, engine, &output));
  heapCalls = 0;
  lockCalls = 0;
  BeginCounting();
  engine.Start();
  int expected = 0;
  bool waiting = false;
  for (int round = 0; round < 24; ++round) {
    // A file read again goes on at the callback's time; a jump moves a second either way.
    ASSERT_NO_FATAL_FAILURE(ControlRound(engine, round, &expected, &waiting, [&] {
      const bool reread = round % 2 == 0;
      const int64_t to = engine.Position().fileFrame + (reread ? 0 : (round % 4 == 1 ? 1 : -1) * recorder.Rate());
      ASSERT_TRUE(engine.Prepare(BuiltMachineLibrary(),
                                 reread ? TestMidiScript(kMidiKey + round, recorder.Rate(), true) : nullptr, to,
                                 reread, &error))
          << error;
    }));
  }
  EndCounting();
  output->Stop();
  WatchEveryThread();
  EXPECT_GT(engine.CallbackCount(), 20);
  EXPECT_EQ(engine.Replacements(), expected);
  EXPECT_EQ(expected, 15);
  EXPECT_EQ(heapCalls.load(), 0);
  EXPECT_EQ(lockCalls.load(), 0);
}

}  // namespace
