// What a picture sheet costs on top of a render: the spectrogram alone and the whole PNG sheet of a
// five-minute mono signal at 44100 Hz, summed up as it streams. Run with `build/bench/plot_bench`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "tickhost/pictures/picture_file.h"
#include "tickhost/pictures/picture_sheet.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int64_t kFiveMinutes = 5 * 60 * kRate;

// A gliding tone with a little noise: every column of the spectrogram has something to show.
const std::vector<float>& FiveMinutes() {
  static const std::vector<float> samples = [] {
    std::vector<float> s(kFiveMinutes);
    double phase = 0.0;
    uint32_t noise = 1;
    for (int64_t i = 0; i < kFiveMinutes; ++i) {
      phase += 2.0 * std::numbers::pi * (110.0 + 0.01 * static_cast<double>(i % kRate)) / kRate;
      noise = noise * 1664525u + 1013904223u;
      s[i] = static_cast<float>(0.5 * std::sin(phase) + 0.01 * (static_cast<double>(noise) / 4294967296.0 - 0.5));
    }
    return s;
  }();
  return samples;
}

// The sheet as plot fills it, block by block.
void Fill(SheetSummary* sheet) {
  constexpr int64_t kBlock = 256;
  const std::vector<float>& samples = FiveMinutes();
  for (int64_t at = 0; at < kFiveMinutes; at += kBlock)
    sheet->Add(samples.data() + at, std::min(kBlock, kFiveMinutes - at));
}

SheetInput FiveMinutesInput() {
  SheetInput input;
  input.name = "five minutes";
  input.sampleRate = kRate;
  return input;
}

void SpectrogramBench(benchmark::State& state) {
  for (auto _ : state) {
    SheetSummary sheet(FiveMinutesInput(), SheetOptions{});
    Fill(&sheet);
    SheetSpectrogram data = SheetSpectrogramOf(sheet);
    benchmark::DoNotOptimize(data.rowDb.data());
  }
}
BENCHMARK(SpectrogramBench)->Name("SheetSpectrogram/5min")->Unit(benchmark::kMillisecond);

void SheetBench(benchmark::State& state) {
  const PictureSession session;
  const std::string path = (std::filesystem::temp_directory_path() / "plot_bench.png").string();
  std::string error;
  for (auto _ : state) {
    SheetSummary sheet(FiveMinutesInput(), SheetOptions{});
    Fill(&sheet);
    if (!DrawSheet(sheet, path, &error)) state.SkipWithError(error.c_str());
  }
  std::remove(path.c_str());
}
BENCHMARK(SheetBench)->Name("DrawSheet/5min/png")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
