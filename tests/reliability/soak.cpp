// Soak run: 16 machines of 16 tracks each, at rates from 8000 to 192000 Hz, play random valid
// patterns with wave changes, stops, track-count changes and value texts, tick by tick in turn, for
// many minutes of audio. Every Render call is checked as the fuzzer checks it: finite samples within
// the output bound, no subnormals, silence reported only for a silent last block; every value text
// terminated within its buffer. Prints what it rendered; exits 1 on the first failed check.
//   soak [AUDIO_MINUTES_PER_MACHINE [SEED]]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hostkit/song_player.h"
#include "machine/output_bound.h"
#include "tests/hosted_machine.h"

namespace {
constexpr int kMachines = 16;
constexpr int32_t kRates[kMachines] = {8000,  11025, 16000, 22050, 32000, 44100,  44100,  44100,
                                       48000, 48000, 88200, 96000, 96000, 176400, 192000, 44100};
constexpr double kTicksPerSecond = 40.0;
}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 4.0;
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  MachineLibrary& library = BuiltMachineLibrary();

  std::unique_ptr<DrivenMachine> machines[kMachines];
  std::unique_ptr<SongPlayer> players[kMachines];
  for (int m = 0; m < kMachines; ++m) {
    const int32_t spt = static_cast<int32_t>(kRates[m] / kTicksPerSecond);
    machines[m] =
        std::make_unique<DrivenMachine>(library.getInfo, library.createMachine, kRates[m], spt, kMaxTracks);
    players[m] = std::make_unique<SongPlayer>(seed * 1000 + m, SongValues::kValid);
  }
  std::vector<float> out(kLargestBlock);
  const RenderChecks checks{OutputBound(false), true};

  const auto start = std::chrono::steady_clock::now();
  const long ticks = static_cast<long>(minutes * 60.0 * kTicksPerSecond);
  double peak = 0.0;
  long sounding = 0, calls = 0;
  for (long tick = 0; tick < ticks; ++tick) {
    for (int m = 0; m < kMachines; ++m) {
      RenderFault fault;
      const bool ok = players[m]->PlayTick(*machines[m], out.data(), [&](const float* x, int count, bool result) {
        ++calls;
        sounding += result ? 1 : 0;
        for (int i = 0; i < count; ++i) peak = std::fmax(peak, std::fabs(static_cast<double>(x[i])));
        return CheckRender(x, count, result, checks, fault);
      });
      if (!ok) {
        std::fprintf(stderr, "soak: machine %d (%d Hz) tick %ld: %s: %g at sample %ld of a %d-sample call\n", m,
                     kRates[m], tick, fault.what != nullptr ? fault.what : "value text not terminated",
                     static_cast<double>(fault.value), fault.sample, fault.count);
        return 1;
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "soak: %d machines x %d tracks, %.1f min of audio each (%.1f min in all), %ld Render calls "
      "(%ld sounding), peak %.1f (bound %.1f), %.1f s\n",
      kMachines, kMaxTracks, minutes, minutes * kMachines, calls, sounding, peak, checks.bound, seconds);
  return 0;
}
