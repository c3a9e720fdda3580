/*
 * Turns 16-bit wavetable cycles into two outputs: a WAV of longer, band-limited frames and a
 * picture grid of waveforms with their spectra. Both go through one resampler, whose analysis step
 * leaves a cycle's spectrum in a shared buffer. The WAV path pads that spectrum and transforms it
 * back, while the sheet path reads levels from it. The buffers are overwritten for each cycle, so
 * a result is written or drawn before the next cycle is analysed. Failures return false at once,
 * ahead of the final commit or finish call.
 */
#include "tickhost/wavetable_export.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tickhost/audio_writer.h"
#include "tickhost/picture_file.h"

namespace {

constexpr double kHarmonicFloorDb = -96.0;  // the sheet's spectra reach down this far

// The sheet's grid, in pixels.
constexpr int kGridColumns = 16;
// Less the padding on both sides, a panel is 128 pixels wide: one pixel for each of the 128
// harmonics.
constexpr double kCellWidth = 148.0;
// Must hold the 20-pixel label strip, the cycle panel, a 6-pixel gap and the spectrum panel: 20 +
// 64 + 6 + 44 = 134.
constexpr double kCellHeight = 140.0;
constexpr double kCellPad = 10.0;
constexpr double kCycleHeight = 64.0;
constexpr double kSpectrumHeight = 44.0;
constexpr double kSheetTitle = 40.0;
constexpr double kSheetMargin = 16.0;

}  // namespace

CycleResampler::CycleResampler() {
  // The buffers come before the plans because each plan is bound to the arrays it is made with;
  // replacing a buffer later means making its plan again.
  cycle_ = fftwf_alloc_real(kCycleSize);
  spectrum_ = fftwf_alloc_complex(kCycleHarmonics + 1);
  padded_ = fftwf_alloc_complex(kExportFrameSize / 2 + 1);
  frame_ = fftwf_alloc_real(kExportFrameSize);
  // FFTW_ESTIMATE: no measurement, so every run makes the same plan and the same file.
  forward_ = fftwf_plan_dft_r2c_1d(kCycleSize, cycle_, spectrum_, FFTW_ESTIMATE);
  backward_ = fftwf_plan_dft_c2r_1d(kExportFrameSize, padded_, frame_, FFTW_ESTIMATE);
}

CycleResampler::~CycleResampler() {
  fftwf_destroy_plan(forward_);
  fftwf_destroy_plan(backward_);
  fftwf_free(cycle_);
  fftwf_free(spectrum_);
  fftwf_free(padded_);
  fftwf_free(frame_);
}

// Fills spectrum_, which stays valid until the next call. The table carries no length, so the
// caller must supply at least kCycleSize values.
void CycleResampler::Analyse(const int16_t* table) {
  for (int i = 0; i < kCycleSize; ++i) cycle_[i] = static_cast<float>(table[i]) / kTableFullScale;
  fftwf_execute(forward_);
}

void CycleResampler::Frame(const int16_t* table, float* frame) {
  Analyse(table);
  // Needed on every call: a complex-to-real transform may overwrite its input, and the bins above
  // the cycle's Nyquist must be zero.
  std::memset(padded_, 0, sizeof(fftwf_complex) * (kExportFrameSize / 2 + 1));
  // Cycle and frame both span one period, so bin b is the same harmonic in either spectrum and
  // copies straight across.
  for (int b = 0; b < kCycleHarmonics; ++b) {
    padded_[b][0] = spectrum_[b][0];
    padded_[b][1] = spectrum_[b][1];
  }
  // The cycle's Nyquist bin stands for both +128 and -128 in the longer spectrum: half each, so
  // that the frame still passes through every point of the cycle.
  padded_[kCycleHarmonics][0] = 0.5f * spectrum_[kCycleHarmonics][0];
  padded_[kCycleHarmonics][1] = 0.0f;
  fftwf_execute(backward_);
  // FFTW's transforms are unscaled: the pair multiplies by the cycle's length.
  const float scale = 1.0f / kCycleSize;
  // For a constant 0.5, bin 0 is 128, the inverse gives 128 everywhere, and 128 / 256 restores
  // 0.5.
  for (int i = 0; i < kExportFrameSize; ++i) frame[i] = frame_[i] * scale;
}

// Works in two passes over levelDb: linear magnitudes first, then decibels in place once the
// strongest is known. DC is left out, so an offset in the table doesn't affect the levels.
void CycleResampler::Harmonics(const int16_t* table, float* levelDb) {
  Analyse(table);
  float strongest = 0.0f;
  for (int h = 1; h <= kCycleHarmonics; ++h) {
    levelDb[h - 1] = std::hypot(spectrum_[h][0], spectrum_[h][1]);
    strongest = std::max(strongest, levelDb[h - 1]);
  }
  for (int h = 0; h < kCycleHarmonics; ++h) {
    // A silent cycle has no strongest harmonic; the zero ratio avoids dividing by zero and then
    // selects -300 dB instead of log10(0). Half the strongest magnitude gives about -6 dB.
    const float ratio = strongest > 0.0f ? levelDb[h] / strongest : 0.0f;
    levelDb[h] = ratio > 0.0f ? static_cast<float>(20.0 * std::log10(ratio)) : -300.0f;
  }
}

std::string ClmText(const std::string& maker) {
  return "<!>" + std::to_string(kExportFrameSize) + " 00000000 wavetable (" + maker + ")";
}

bool WriteWavetableWav(const std::vector<ExportedCycle>& cycles, const std::string& maker, const std::string& path,
                       std::string* error) {
  AudioDestination destination;
  destination.path = path;
  destination.sampleRate = kExportSampleRate;
  destination.maxSamples = static_cast<int64_t>(cycles.size()) * kExportFrameSize;
  destination.inputFullScale = 1.0f;  // the frames are in full-scale units already, written as they are
  AudioWriter writer;
  // libsndfile writes the chunks it is given into the WAV header, ahead of the audio.
  if (!writer.Open(destination, error) || !writer.AddChunk("clm ", ClmText(maker), error)) return false;
  // One resampler serves the whole file, so the plans are made once, not per cycle.
  CycleResampler resampler;
  std::vector<float> frame(kExportFrameSize);
  for (const ExportedCycle& cycle : cycles) {
    resampler.Frame(cycle.table.data(), frame.data());
    if (!writer.Write(frame.data(), kExportFrameSize)) {
      *error = writer.Error();
      return false;
    }
  }
  return writer.Commit(error);
}

namespace {

// x and y are the cell's top-left corner; harmonicsDb holds kCycleHarmonics levels, the
// fundamental first.
void DrawCycle(cairo_t* cr, const ExportedCycle& cycle, const float* harmonicsDb, double x, double y) {
  const double width = kCellWidth - 2 * kCellPad;
  char label[32];
  std::snprintf(label, sizeof label, "%02X (%d)", cycle.waveform, cycle.waveform);
  cairo_set_source_rgb(cr, kSheetText.r, kSheetText.g, kSheetText.b);
  DrawText(cr, x + kCellPad, y + 14.0, 0.0, 11.0, label);
  const double top = y + 20.0;
  cairo_set_source_rgb(cr, kSheetPanel.r, kSheetPanel.g, kSheetPanel.b);
  cairo_rectangle(cr, x + kCellPad, top, width, kCycleHeight);
  cairo_rectangle(cr, x + kCellPad, top + kCycleHeight + 6.0, width, kSpectrumHeight);
  cairo_fill(cr);
  // The cycle, full scale at the panel's edges.
  const double middle = top + kCycleHeight / 2.0;
  cairo_set_source_rgb(cr, kSheetWave.r, kSheetWave.g, kSheetWave.b);
  cairo_set_line_width(cr, 1.0);
  for (int i = 0; i < kCycleSize; ++i) {
    // Dividing by kCycleSize - 1 puts the last point exactly on the panel's right edge.
    const double px = x + kCellPad + width * i / (kCycleSize - 1);
    // Cairo's y grows downwards, hence the subtraction: a value of 16384 lies 16 pixels above the
    // middle.
    const double py = middle - cycle.table[i] / kTableFullScale * (kCycleHeight / 2.0);
    if (i == 0)
      cairo_move_to(cr, px, py);
    else
      cairo_line_to(cr, px, py);
  }
  cairo_stroke(cr);
  // One bar per harmonic, coloured and sized by its level.
  const double base = top + kCycleHeight + 6.0 + kSpectrumHeight;
  const double bar = width / kCycleHarmonics;
  for (int h = 0; h < kCycleHarmonics; ++h) {
    // Maps 0 dB to 1 and the floor to 0: -24 dB gives 0.75, a bar 33 pixels high. The -300 dB of
    // an absent harmonic clamps to 0 and draws nothing.
    const double level = std::clamp(1.0 - harmonicsDb[h] / kHarmonicFloorDb, 0.0, 1.0);
    if (level <= 0.0) continue;
    const Rgb c = LevelColour(level);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_rectangle(cr, x + kCellPad + h * bar, base - level * kSpectrumHeight, bar, level * kSpectrumHeight);
    cairo_fill(cr);
  }
}

}  // namespace

bool DrawWavetableSheet(const std::vector<ExportedCycle>& cycles, const std::string& title,
                        const std::string& path, std::string* error) {
  const int count = static_cast<int>(cycles.size());
  // At least one column even with no cycles, since the row count and the cell positions divide by
  // it.
  const int columns = std::clamp(count, 1, kGridColumns);
  // Rounds up: 20 cycles in 16 columns give (20 + 15) / 16 = 2 rows. An empty list still gets one
  // blank row.
  const int rows = std::max(1, (count + columns - 1) / columns);
  const int width = static_cast<int>(2 * kSheetMargin + columns * kCellWidth);
  const int height = static_cast<int>(kSheetTitle + kSheetMargin + rows * kCellHeight);
  PictureFile file;
  if (!file.Open(path, width, height, error)) return false;
  cairo_t* cr = file.Cairo();
  cairo_set_source_rgb(cr, kSheetBackground.r, kSheetBackground.g, kSheetBackground.b);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, kSheetText.r, kSheetText.g, kSheetText.b);
  DrawText(cr, kSheetMargin + kCellPad, kSheetTitle - 12.0, 0.0, 16.0, title);
  CycleResampler resampler;
  float harmonics[kCycleHarmonics];
  for (int k = 0; k < count; ++k) {
    resampler.Harmonics(cycles[k].table.data(), harmonics);
    // Fills row by row: in a 16-column sheet, cycle 17 lands in column 1 of row 1, at x = 164, y =
    // 180.
    DrawCycle(cr, cycles[k], harmonics, kSheetMargin + (k % columns) * kCellWidth,
              kSheetTitle + (k / columns) * kCellHeight);
  }
  return file.Finish(error);
}
