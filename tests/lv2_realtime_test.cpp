// The instrument's run() is real-time safe as a host sees it: over notes, pedals, controller
// messages, tuning messages, transport stops, control changes (the tuning ports too), Scala files
// for the worker, block sizes and rates, run() and work_response() call the heap allocator not
// once, take no lock and make no system call (tests/realtime_watch counts and forbids them, in the
// loaded plug-in too), also while it writes its window's reports to the notify port (a large
// buffer or one that holds only some of them) and answers a window's patch:Get. The worker's work() reads the
// files between the blocks, uncounted, as a host's worker thread does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/scala_tuning.h"
#include "tests/lv2_host.h"
#include "tests/realtime_watch.h"

namespace {

constexpr int64_t kSongFrames = 40000;
constexpr uint32_t kBlocks[] = {1, 17, 256, 4096};
constexpr double kRates[] = {22050.0, 48000.0, 192000.0};

// A scale/octave tuning message to all devices and channels: 1-byte or 2-byte form, real-time or
// not, random values; sometimes cut short.
std::vector<uint8_t> TuningMessage(std::mt19937& random) {
  std::uniform_int_distribution<int> value(0, 127), form(0, 7);
  const int f = form(random);
  const bool twoBytes = (f & 1) != 0;
  std::vector<uint8_t> m = {0xF0,
                            static_cast<uint8_t>((f & 2) ? 0x7F : 0x7E),
                            0x7F,
                            0x08,
                            static_cast<uint8_t>(twoBytes ? 0x09 : 0x08),
                            0x03,
                            0x7F,
                            0x7F};
  for (int k = 0; k < (twoBytes ? 24 : 12); ++k) m.push_back(static_cast<uint8_t>(value(random)));
  m.push_back(0xF7);
  if (f == 7) m.resize(m.size() / 2);
  return m;
}

// A song of every kind of event the plug-in reads, at random frames; with files, some of them
// Scala files for the scala and keyboard parameters.
// The songs' Scala files: a good and a broken one of each kind, so that the worker's tunings are
// both applied and refused.
constexpr const char* kGoodScale =
    "Equal\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n";
constexpr const char* kBadScale = "Two\n2\n700\n2/1\n";
constexpr const char* kGoodMap = "0\n0\n127\n60\n69\n432.0\n0\n";
constexpr const char* kBadMap = "0\n0\n127\n";

std::vector<HostEvent> RandomSong(uint32_t seed, bool files) {
  static const std::string scale = WriteTemporaryFile("rt.scl", kGoodScale);
  static const std::string bad = WriteTemporaryFile("rt-bad.scl", kBadScale);
  static const std::string map = WriteTemporaryFile("rt.kbm", kGoodMap);
  static const std::string badMap = WriteTemporaryFile("rt-bad.kbm", kBadMap);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> frame(0, kSongFrames - 1);
  std::uniform_int_distribution<int> key(0, 127), value(0, 127), kind(0, 13);
  // The sound controllers, the bend range's registered parameter and data entry.
  constexpr int kControllers[] = {1, 70, 71, 72, 73, 74, 75, 100, 101, 6, 38};
  std::vector<HostEvent> events;
  for (int i = 0; i < 400; ++i) {
    const int64_t f = frame(random);
    switch (kind(random)) {
      case 0:
      case 1:
      case 2: events.push_back(NoteOn(f, key(random), 1 + value(random) % 127)); break;
      case 3:
      case 4: events.push_back(NoteOff(f, key(random))); break;
      case 5: events.push_back(Controller(f, 64, value(random))); break;
      case 6: events.push_back(Controller(f, 65, value(random))); break;
      case 7: events.push_back(Controller(f, 120 + value(random) % 8, 0)); break;
      case 8: events.push_back(Transport(f, static_cast<float>(value(random) % 2))); break;
      case 9:
        events.push_back(Controller(f, kControllers[value(random) % std::size(kControllers)], value(random)));
        break;
      case 10: events.push_back({f, TuningMessage(random)}); break;
      case 11:
        if (files) {
          const int v = value(random);
          events.push_back(v % 4 < 2 ? LoadScala(f, v % 2 ? scale : bad) : LoadKeyboard(f, v % 2 ? map : badMap));
        }
        break;
      default:
        events.push_back({f, {0xE0, static_cast<uint8_t>(value(random)), static_cast<uint8_t>(value(random))}});
        break;
    }
  }
  // A window opening now and then, asking for the tuning files' names.
  for (int i = 0; i < 20; ++i) events.push_back(AskProperties(frame(random)));
  return Sorted(events);
}

// The notify port's buffers: the test host's large one, and one that holds the names' report
// but never a meter report.
constexpr uint32_t kNotifyCapacities[] = {1 << 16, 96};

// Prepared before anything is watched: the plug-in, its songs and the output buffer.
struct Session {
  // files: Scala files for the worker, which reads them between the blocks (not in strict mode,
  // where reading a file is not allowed).
  Session(double rate, bool files, uint32_t notifyCapacity = kNotifyCapacities[0])
      : host(rate), out(kSongFrames), files(files) {
    for (uint32_t block : kBlocks) songs.push_back(RandomSong(block, files));
    host.SetNotifyCapacity(notifyCapacity);
  }
  // Plays every song at its block size; every control moves between songs (a wave change, a new
  // polyphony and glide, legato on and off).
  void Play() {
    for (size_t s = 0; s < songs.size(); ++s) {
      const uint32_t block = kBlocks[s];
      host.Set("waveform", static_cast<float>(block % 255));
      host.Set("shape", static_cast<float>(1 + block % 128));
      host.Set("polyphony", static_cast<float>(1 + block % 16));
      host.Set("glide", static_cast<float>(block));
      host.Set("legato", static_cast<float>(block % 2));
      host.Set("gain", -3);
      host.Set("tune_e", static_cast<float>(block % 100) - 50.5f);
      size_t next = 0;
      for (int64_t start = 0; start < kSongFrames; start += block) {
        const uint32_t size = static_cast<uint32_t>(std::min<int64_t>(block, kSongFrames - start));
        host.RunBlock(songs[s], next, start, size, out.data() + start);
        if (files) {
          EndCounting();
          host.DoWork();
          BeginCounting();
        }
        host.DeliverResponses();
      }
    }
  }
  Lv2Host host;
  std::vector<std::vector<HostEvent>> songs;
  std::vector<float> out;
  bool files;
};

TEST(Lv2RealTime, TheSongsGoodFilesTuneAndTheBrokenOnesAreRefused) {
  // Else the songs would only ever have their tunings refused, and applying one would go unwatched.
  const TuningText good{"rt.scl", kGoodScale}, bad{"rt-bad.scl", kBadScale};
  const TuningText goodMap{"rt.kbm", kGoodMap}, badMap{"rt-bad.kbm", kBadMap};
  EXPECT_TRUE(TuningFromScala(good, nullptr).errors.empty());
  EXPECT_TRUE(TuningFromScala(good, &goodMap).errors.empty());
  EXPECT_FALSE(TuningFromScala(bad, nullptr).errors.empty());
  EXPECT_FALSE(TuningFromScala(good, &badMap).errors.empty());
}

TEST(Lv2RealTime, CountingReachesThePlugin) {
  // Without this the zero counts below would prove nothing: instantiation allocates in the plug-in.
  CountedRegion region;
  Lv2Host host;
  EXPECT_GE(heapCalls.load(), 1);
}

TEST(Lv2RealTime, RunNeitherAllocatesNorLocks) {
  for (uint32_t capacity : kNotifyCapacities) {
    for (double rate : kRates) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, notify buffer of " << capacity << " bytes");
      Session session(rate, true, capacity);
      long heap = 0, locks = 0;
      {
        CountedRegion region;
        session.Play();
        heap = heapCalls;
        locks = lockCalls;
      }
      EXPECT_EQ(heap, 0);
      EXPECT_EQ(locks, 0);
      EXPECT_GT(session.host.WorkDone(), 0u);  // files were loaded, and their responses delivered
      // The reports flowed: a meter report each thirtieth of a second at most, and the names.
      EXPECT_GT(session.host.NotifyEvents(), capacity > 96 ? 4 * kSongFrames / rate * 30 / 2 : 0);
    }
  }
}

TEST(Lv2RealTime, RunMakesNoSystemCall) {
  for (double rate : kRates) {
    SCOPED_TRACE(rate);
    const StrictRun run = RunWithoutSystemCalls([rate] {
      return [session = std::make_unique<Session>(rate, false)] {
        session->Play();
        return true;
      };
    });
    EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
    EXPECT_TRUE(run.reported);
    EXPECT_TRUE(run.result);
  }
}

}  // namespace
