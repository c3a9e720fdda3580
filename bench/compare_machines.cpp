// Plays the same long song with two machine libraries, loaded as a host loads them, several times
// each in alternation, and prints the median time of each and their ratio, so that two builds can
// be compared side by side in one run.
//   machine_compare BUILT.so OTHER.so [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hosted_machine.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSamplesPerTick = 1102;
constexpr int kTicks = 2400;  // one minute
constexpr int kTracks = 16;
constexpr int kHostBlock = 256;

enum Global : int { kWaveform, kStrength, kLowpass, kShape, kAttack, kDecay, kRelease };

// One minute of 16 tracks: chords that change every 8 ticks with glides and note-offs between,
// a Shape change every 16 ticks and a new wavetable every 64. Returns a checksum of the output,
// so that the two libraries can also be seen to play the same.
double PlaySong(MachineLibrary& library, std::vector<float>& out) {
  HostedMachine m(kRate, kSamplesPerTick, kTracks, {}, nullptr, library);
  out.clear();
  const uint8_t sound[] = {30, 100, 60, 32, 8, 40, 40};
  for (int p = 0; p < 7; ++p) {
    m.SetGlobal(p, sound[p]);
  }
  for (int tick = 0; tick < kTicks; ++tick) {
    if (tick % 16 == 0) {
      m.SetGlobal(kShape, static_cast<uint8_t>(16 + tick / 16 % 48));
    }
    if (tick % 64 == 32) {
      m.SetGlobal(kWaveform, static_cast<uint8_t>(tick / 64 * 37 % 255));
    }
    for (int t = 0; t < kTracks; ++t) {
      const int phrase = (tick + 2 * t) % 8;
      if (phrase == 0) {
        const int name = 1 + (tick / 8 + 5 * t) % 12;
        m.Note(t, static_cast<uint8_t>((2 + t % 5) << 4 | name), static_cast<uint8_t>(60 + 4 * t));
      } else if (phrase == 3 && t % 3 == 0) {
        m.SetTrack(t, 3, static_cast<uint8_t>((3 + t % 4) << 4 | (1 + t % 12)));  // Bend
      } else if (phrase == 6) {
        m.Note(t, 255);  // note-off
      }
    }
    m.TickAndRender(out, kHostBlock);
  }
  double checksum = 0.0;
  for (float x : out) {
    checksum += x;
  }
  return checksum;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BUILT.so OTHER.so [runs]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  MachineLibrary libraries[2];
  for (int k = 0; k < 2; ++k) {
    std::string error;
    libraries[k] = MachineLibrary::Load(argv[1 + k], &error);
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[1 + k], error.c_str());
      return 2;
    }
  }
  std::vector<double> seconds[2];
  double checksums[2] = {0.0, 0.0};
  std::vector<float> out;
  for (int run = 0; run < runs; ++run) {
    for (int k = 0; k < 2; ++k) {
      const auto start = std::chrono::steady_clock::now();
      checksums[k] = PlaySong(libraries[k], out);
      seconds[k].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  const double song = static_cast<double>(kTicks) * kSamplesPerTick / kRate;
  for (int k = 0; k < 2; ++k) {
    const double median = Median(seconds[k]);
    std::printf("%-6s %8.1f ms median of %d (%.0fx real time)  %s\n", k == 0 ? "built" : "other", 1000.0 * median,
                runs, song / median, argv[1 + k]);
  }
  std::printf("ratio other/built: %.2f%s\n", Median(seconds[1]) / Median(seconds[0]),
              checksums[0] == checksums[1] ? "" : "  (the two play different audio)");
  return 0;
}
