// What the LV2 instrument costs while it sounds: the test host (tests/lv2_host.h) runs the bundle
// of the build tree in blocks, as a host's audio thread does, with a chord of held notes changed
// every half second, so that voices attack, sustain, release and are taken over the whole time.
// With -v 0 no note is played: the idle instrument, run as a host runs it (lv2bench does the same,
// but its own URID map is a third of what it times). Prints the time, the share of one core and
// the time per run(); fails when the output was silent with notes, or not silent without, so the
// figure is never that of an instrument that does something else.
//   lv2_play_bench [-b BLOCK] [-n FRAMES] [-v VOICES]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/lv2_host.h"

namespace {

constexpr double kSampleRate = 48000.0;
constexpr int64_t kChordFrames = 24000;  // half a second
constexpr int kLowestKey = 36;
constexpr int kKeyStep = 3;                       // minor thirds from C2 up: 16 keys stay below C6
constexpr double kSilentRms = 1e-3;               // -60 dBFS
constexpr long long kMaxFrames = 3600 * 48000LL;  // an hour: the chords' events stay a few megabytes

struct Settings {
  uint32_t block = 512;
  int64_t frames = 4800000;  // 100 s
  int voices = 16;
};

// A whole positive number of at most limit, or false.
bool ReadCount(const char* text, long long limit, long long* value) {
  char* end = nullptr;
  const long long read = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || read < 1 || read > limit) return false;
  *value = read;
  return true;
}

bool ReadSettings(int argc, char** argv, Settings* settings) {
  for (int i = 1; i < argc; i += 2) {
    long long value = 0;
    const bool hasValue = i + 1 < argc;
    const std::string option = argv[i];
    if (option == "-b" && hasValue && ReadCount(argv[i + 1], 1 << 16, &value)) {
      settings->block = static_cast<uint32_t>(value);
    } else if (option == "-n" && hasValue && ReadCount(argv[i + 1], kMaxFrames, &value)) {
      settings->frames = value;
    } else if (option == "-v" && hasValue && std::strcmp(argv[i + 1], "0") == 0) {
      settings->voices = 0;
    } else if (option == "-v" && hasValue && ReadCount(argv[i + 1], 16, &value)) {
      settings->voices = static_cast<int>(value);
    } else {
      std::fprintf(stderr,
                   "lv2_play_bench: %s %s: not an option with a value in its range; usage: lv2_play_bench "
                   "[-b BLOCK 1-65536] [-n FRAMES, at most an hour] [-v VOICES 0-16]\n",
                   argv[i], hasValue ? argv[i + 1] : "(no value)");
      return false;
    }
  }
  return true;
}

// Chords of voices keys, every other one a step higher, each released as the next one starts.
std::vector<HostEvent> Chords(const Settings& settings) {
  std::vector<HostEvent> events;
  for (int64_t start = 0, chord = 0; start < settings.frames; start += kChordFrames, ++chord) {
    const int shift = static_cast<int>(chord % 2);
    for (int v = 0; v < settings.voices; ++v) {
      if (start > 0) events.push_back(NoteOff(start, kLowestKey + (1 - shift) + v * kKeyStep));
      events.push_back(NoteOn(start, kLowestKey + shift + v * kKeyStep, 100));
    }
  }
  return Sorted(events);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ReadSettings(argc, argv, &settings)) return 2;
  const std::vector<HostEvent> events = Chords(settings);
  Lv2Host host(kSampleRate);
  // The blocks go into a stretch of some 64 K frames, whose level is summed with the clock stopped,
  // so that the time is the plug-in's and the host's runs only.
  constexpr int64_t kStretchFrames = 1 << 16;
  const int64_t blocksPerStretch = std::max<int64_t>(1, kStretchFrames / settings.block);
  std::vector<float> stretch(static_cast<size_t>(blocksPerStretch * settings.block));
  double sumOfSquares = 0.0;
  size_t next = 0;
  std::chrono::steady_clock::duration elapsed{};
  for (int64_t start = 0; start < settings.frames;) {
    size_t used = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (int64_t b = 0; b < blocksPerStretch && start < settings.frames; ++b, start += settings.block) {
      const auto size = static_cast<uint32_t>(std::min<int64_t>(settings.block, settings.frames - start));
      host.RunBlock(events, next, start, size, stretch.data() + used);
      used += size;
    }
    elapsed += std::chrono::steady_clock::now() - begin;
    for (size_t i = 0; i < used; ++i) sumOfSquares += static_cast<double>(stretch[i]) * stretch[i];
  }
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double audioSeconds = static_cast<double>(settings.frames) / kSampleRate;
  const double rms = std::sqrt(sumOfSquares / static_cast<double>(settings.frames));
  const double runs = std::ceil(static_cast<double>(settings.frames) / settings.block);
  std::printf(
      "block %u, %d voices, %.1f s of audio at %.0f Hz: %.3f s, %.3f %% of one core, %.1f ns per run, output RMS "
      "%.1f dBFS\n",
      settings.block, settings.voices, audioSeconds, kSampleRate, seconds, 100.0 * seconds / audioSeconds,
      1e9 * seconds / runs, 20.0 * std::log10(rms));
  if (settings.voices > 0 && !(rms > kSilentRms)) {
    std::fprintf(stderr, "lv2_play_bench: the instrument played no sound (RMS %g)\n", rms);
    return 1;
  }
  if (settings.voices == 0 && rms != 0.0) {
    std::fprintf(stderr, "lv2_play_bench: the idle instrument was not silent (RMS %g)\n", rms);
    return 1;
  }
  return 0;
}
