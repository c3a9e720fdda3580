// Random songs for the reliability checks, and the properties every rendered block must keep.
// A SongPlayer writes one tick of random pattern values into a machine, applies it, and renders
// the tick's samples in blocks of the odd sizes hosts really use, with StopAll, track-count changes
// and value texts in between; it allocates nothing, so whole songs can run inside a counted region.
#pragma once

#include <cstdint>

#include "hostkit/host_driver.h"
#include "hostkit/render_check.h"

// Which bytes the songs write: the description's ranges (with note-off and bend-stop), or any byte.
enum class SongValues { kValid, kAnyByte };

// The largest block a host asks for in one Render call.
constexpr int kLargestBlock = 16384;

// Block sizes of real hosts: odd ones, powers of two, and the empty block.
extern const int kHostBlockSizes[];
extern const int kHostBlockSizeCount;
// Sample rates hosts run at, the unusual ones included.
extern const int32_t kHostSampleRates[];
extern const int kHostSampleRateCount;

// A 64-bit generator for test data only (xorshift*); deterministic for a seed.
class TestRandom {
 public:
  explicit TestRandom(uint64_t seed) : state_(seed * 2685821657736338717ull + 1) {}
  uint32_t Next();
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

class SongPlayer {
 public:
  SongPlayer(uint64_t seed, SongValues values) : random_(seed), values_(values) {}

  // How often the player does the rarer host actions; 0 switches one off.
  struct Rates {
    int stopAllOneIn = 97;
    int trackCountOneIn = 61;
    int valueTextsPerCall = 1;
    int waveChangeOneIn = 24;  // per global parameter and tick
  };
  void SetRates(const Rates& rates) { rates_ = rates; }
  // When set, every Render call asks for this many samples instead of a random host size.
  void SetFixedBlock(int size) { fixedBlock_ = size; }

  // One tick: values into the blocks, ApplyTick, then samplesPerTick samples into out (at least
  // kLargestBlock floats) in host-sized Render calls with the rarer host actions between them.
  // sink(out, count, result) receives every call and returns false to stop the song.
  // Returns false when a sink or a value text check stopped it.
  template <typename Sink>
  bool PlayTick(DrivenMachine& machine, float* out, Sink&& sink);
  // The same, checking every call; the first failure is kept in fault.
  bool PlayCheckedTick(DrivenMachine& machine, float* out, const RenderChecks& checks, RenderFault& fault);

  TestRandom& Random() { return random_; }

 private:
  void WriteTick(DrivenMachine& machine);
  int RandomValue(const ParameterInfo& parameter);
  int NextBlock(int remaining);
  bool HostActions(DrivenMachine& machine);  // false when a value text broke its contract

  TestRandom random_;
  SongValues values_;
  Rates rates_;
  int fixedBlock_ = 0;
};

template <typename Sink>
bool SongPlayer::PlayTick(DrivenMachine& machine, float* out, Sink&& sink) {
  WriteTick(machine);
  machine.ApplyTick();
  for (int remaining = machine.Timing().samplesPerTick; remaining > 0;) {
    if (!HostActions(machine)) {
      return false;
    }
    const int count = NextBlock(remaining);
    if (!sink(out, count, machine.Render(out, count))) {
      return false;
    }
    remaining -= count;
  }
  return true;
}
