// Real-time safety as a host sees it: across ApplyTick, Render, ValueText, StopAll and track-count
// changes over long songs with every kind of event and wave change, the machine calls the heap
// allocator not once, takes no lock and makes no system call.
// The process's allocator and locks are counted by tests/realtime_watch, the loaded machine
// library included.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "hostkit/song_player.h"
#include "machine/output_bound.h"
#include "tests/hosted_machine.h"
#include "tests/realtime_watch.h"

namespace {

constexpr int kSongTicks = 500;  // 12.5 s of audio per machine
constexpr int kMachines = 3;

struct SongCase {
  int32_t sampleRate;
  SongValues values;
  uint64_t seed;
};

void PrintTo(const SongCase& c, std::ostream* os) { *os << c.sampleRate << " Hz, seed " << c.seed; }

const SongCase kSongs[] = {
    {44100, SongValues::kValid, 1},    {8000, SongValues::kValid, 2},    {96000, SongValues::kValid, 3},
    {768000, SongValues::kValid, 4},   {44100, SongValues::kAnyByte, 5}, {11025, SongValues::kAnyByte, 6},
    {192000, SongValues::kAnyByte, 7},
};

// Several machines of one process, set up before the counted region (CreateMachine allocates).
struct Rack {
  explicit Rack(int32_t sampleRate) {
    MachineLibrary& library = BuiltMachineLibrary();
    for (auto& m : machines) {
      m = std::make_unique<DrivenMachine>(library.getInfo, library.createMachine, sampleRate, sampleRate / 40, 16);
    }
  }
  std::unique_ptr<DrivenMachine> machines[kMachines];
  float out[kLargestBlock];
};

// Plays the song on every machine of the rack, tick by tick; false with fault filled on a failure.
bool PlaySong(Rack& rack, const SongCase& song, RenderFault& fault) {
  SongPlayer players[kMachines] = {
      {song.seed, song.values}, {song.seed + 100, song.values}, {song.seed + 200, song.values}};
  const RenderChecks checks{OutputBound(song.values == SongValues::kAnyByte), true};
  for (int tick = 0; tick < kSongTicks; ++tick) {
    for (int m = 0; m < kMachines; ++m) {
      if (!players[m].PlayCheckedTick(*rack.machines[m], rack.out, checks, fault)) {
        return false;
      }
    }
  }
  return true;
}

TEST(RealTime, CountingReachesTheMachineLibrary) {
  // Without this the zero counts below would prove nothing: the library's own allocation in
  // CreateMachine must pass through the replaced allocator.
  MachineLibrary& library = BuiltMachineLibrary();
  long calls = 0;
  {
    CountedRegion region;
    MachineBase* machine = library.createMachine();
    delete machine;
    calls = heapCalls;
  }
  EXPECT_GE(calls, 2);
}

TEST(RealTime, StrictModeStopsAnySystemCall) {
  // Likewise for the strict-mode runs below: one system call must end the child.
  const StrictRun run = RunWithoutSystemCalls([] { return [] { return getppid() > 0; }; });
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_FALSE(run.reported);
}

class RealTimeSong : public testing::TestWithParam<SongCase> {};

TEST_P(RealTimeSong, AudioPathNeitherAllocatesNorLocks) {
  const SongCase& song = GetParam();
  {
    Rack rack(song.sampleRate);
    RenderFault fault;
    bool played = false;
    long heap = 0, locks = 0;
    {
      CountedRegion region;
      played = PlaySong(rack, song, fault);
      heap = heapCalls;
      locks = lockCalls;
    }
    EXPECT_TRUE(played) << fault.what << " at sample " << fault.sample << " of " << fault.count;
    EXPECT_EQ(heap, 0);
    EXPECT_EQ(locks, 0);
  }
}

TEST_P(RealTimeSong, AudioPathMakesNoSystemCall) {
  // In a child in the kernel's strict mode every system call but read, write and exit kills the
  // process, so a child that reports back has made none while playing.
  const SongCase& song = GetParam();
  const StrictRun run = RunWithoutSystemCalls([&song] {
    return [rack = std::make_unique<Rack>(song.sampleRate), &song] {
      RenderFault fault;
      return PlaySong(*rack, song, fault);
    };
  });
  EXPECT_TRUE(run.exited) << "killed by signal " << run.signal;
  EXPECT_TRUE(run.reported);
  EXPECT_TRUE(run.result);
}

INSTANTIATE_TEST_SUITE_P(Songs, RealTimeSong, testing::ValuesIn(kSongs), [](const auto& info) {
  return std::to_string(info.param.sampleRate) +
         (info.param.values == SongValues::kValid ? "Hz_valid" : "Hz_any_byte");
});

}  // namespace
