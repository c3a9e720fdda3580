#include "tools/wavetable_export.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tickhost/audio_writer.h"
#include "tickhost/decibels.h"
#include "tickhost/pictures/picture_file.h"

namespace {

constexpr double kHarmonicFloorDb = -96.0;  // the sheet's spectra reach down this far

// The sheet's grid, in pixels.
constexpr int kGridColumns = 16;
constexpr double kCellWidth = 148.0;
constexpr double kCellHeight = 140.0;
constexpr double kCellPad = 10.0;
constexpr double kCycleHeight = 64.0;
constexpr double kSpectrumHeight = 44.0;
constexpr double kSheetTitle = 40.0;
constexpr double kSheetMargin = 16.0;
constexpr double kAxisBand = 44.0;      // the level labels left of the grid
constexpr double kLegendBand = 88.0;    // the colour legend right of it
constexpr double kHarmonicBand = 30.0;  // the harmonic numbers under it
constexpr double kAxisTextSize = 10.0;
constexpr double kCycleTop = 20.0;  // in a cell, under the waveform's name
constexpr double kPanelGap = 6.0;
const int kHarmonicTicks[] = {1, 32, 64, 96, 128};

}  // namespace

CycleResampler::CycleResampler() {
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

void CycleResampler::Analyse(const int16_t* table) {
  for (int i = 0; i < kCycleSize; ++i) cycle_[i] = static_cast<float>(table[i]) / kTableFullScale;
  fftwf_execute(forward_);
}

void CycleResampler::Frame(const int16_t* table, float* frame) {
  Analyse(table);
  std::memset(padded_, 0, sizeof(fftwf_complex) * (kExportFrameSize / 2 + 1));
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
  for (int i = 0; i < kExportFrameSize; ++i) frame[i] = frame_[i] * scale;
}

void CycleResampler::Harmonics(const int16_t* table, float* levelDb) {
  Analyse(table);
  float strongest = 0.0f;
  for (int h = 1; h <= kCycleHarmonics; ++h) {
    levelDb[h - 1] = std::hypot(spectrum_[h][0], spectrum_[h][1]);
    strongest = std::max(strongest, levelDb[h - 1]);
  }
  for (int h = 0; h < kCycleHarmonics; ++h) {
    const float ratio = strongest > 0.0f ? levelDb[h] / strongest : 0.0f;
    levelDb[h] = AmplitudeDb(ratio, -300.0f);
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

double GridLeft() { return kSheetMargin + kAxisBand; }

// A cell's panels, from its top-left corner.
double PanelLeft(double cellX) { return cellX + kCellPad; }
double PanelWidth() { return kCellWidth - 2 * kCellPad; }
double CycleTop(double cellY) { return cellY + kCycleTop; }
double SpectrumTop(double cellY) { return CycleTop(cellY) + kCycleHeight + kPanelGap; }

void SetColour(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void DrawCycle(cairo_t* cr, const ExportedCycle& cycle, const float* harmonicsDb, double x, double y) {
  const double left = PanelLeft(x);
  const double width = PanelWidth();
  char label[32];
  std::snprintf(label, sizeof label, "%02X (%d)", cycle.waveform, cycle.waveform);
  SetColour(cr, kSheetText);
  DrawText(cr, left, y + 14.0, 0.0, 11.0, label);
  const double top = CycleTop(y);
  SetColour(cr, kSheetPanel);
  cairo_rectangle(cr, left, top, width, kCycleHeight);
  cairo_rectangle(cr, left, SpectrumTop(y), width, kSpectrumHeight);
  cairo_fill(cr);
  // The cycle, full scale at the panel's edges, over a faint zero line.
  const double middle = top + kCycleHeight / 2.0;
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, kSheetText.r, kSheetText.g, kSheetText.b, 0.25);
  cairo_move_to(cr, left, std::round(middle) + 0.5);
  cairo_line_to(cr, left + width, std::round(middle) + 0.5);
  cairo_stroke(cr);
  SetColour(cr, kSheetWave);
  for (int i = 0; i < kCycleSize; ++i) {
    const double px = left + width * i / (kCycleSize - 1);
    const double py = middle - cycle.table[i] / kTableFullScale * (kCycleHeight / 2.0);
    if (i == 0)
      cairo_move_to(cr, px, py);
    else
      cairo_line_to(cr, px, py);
  }
  cairo_stroke(cr);
  // One bar per harmonic, coloured and sized by its level.
  const double base = SpectrumTop(y) + kSpectrumHeight;
  const double bar = width / kCycleHarmonics;
  for (int h = 0; h < kCycleHarmonics; ++h) {
    const double level = std::clamp(1.0 - harmonicsDb[h] / kHarmonicFloorDb, 0.0, 1.0);
    if (level <= 0.0) continue;
    SetColour(cr, LevelColour(level));
    cairo_rectangle(cr, left + h * bar, base - level * kSpectrumHeight, bar, level * kSpectrumHeight);
    cairo_fill(cr);
  }
}

// The colour scale of the bars, top 0 dB, beside the first row's spectra.
void DrawLegend(cairo_t* cr, const WavetableSheetLayout& layout) {
  for (int row = 0; row < layout.legendHeight; ++row) {
    SetColour(cr, LevelColour(1.0 - (row + 0.5) / layout.legendHeight));
    cairo_rectangle(cr, layout.legendX, layout.legendTop + row, 12.0, 1.0);
    cairo_fill(cr);
  }
}

}  // namespace

WavetableSheetLayout WavetableSheetLayoutOf(int count) {
  WavetableSheetLayout layout;
  layout.columns = std::clamp(count, 1, kGridColumns);
  layout.rows = std::max(1, (count + layout.columns - 1) / layout.columns);
  const double gridRight = GridLeft() + layout.columns * kCellWidth;
  const double gridBottom = kSheetTitle + layout.rows * kCellHeight;
  layout.width = static_cast<int>(gridRight + kLegendBand + kSheetMargin);
  layout.height = static_cast<int>(gridBottom + kHarmonicBand + kSheetMargin);
  const double axis = PanelLeft(GridLeft()) - 5.0;  // right-aligned against the first column's panels
  for (int row = 0; row < layout.rows; ++row) {
    const double y = kSheetTitle + row * kCellHeight;
    const double middle = CycleTop(y) + kCycleHeight / 2.0;
    layout.labels.push_back({axis, CycleTop(y) + 4.0, 1.0, "+1"});
    layout.labels.push_back({axis, middle + 4.0, 1.0, "0"});
    layout.labels.push_back({axis, CycleTop(y) + kCycleHeight, 1.0, "-1"});
    layout.labels.push_back({axis, SpectrumTop(y) + 8.0, 1.0, "0 dB"});
    layout.labels.push_back({axis, SpectrumTop(y) + kSpectrumHeight, 1.0, "-96"});
  }
  // Harmonic numbers under the last row's spectra, centred on their bars.
  const double bar = PanelWidth() / kCycleHarmonics;
  const double numbers = gridBottom + 12.0;
  for (int column = 0; column < layout.columns; ++column) {
    const double left = PanelLeft(GridLeft() + column * kCellWidth);
    for (int h : kHarmonicTicks)
      layout.labels.push_back({left + (h - 0.5) * bar, numbers, 0.5, std::to_string(h)});
  }
  layout.labels.push_back({axis, numbers, 1.0, "harmonic"});
  // The legend's texts: what the bars show, then the scale's ends.
  const double legend = gridRight + 8.0;
  const double first = kSheetTitle;
  layout.labels.push_back({legend, CycleTop(first) + 26.0, 0.0, "harmonic"});
  layout.labels.push_back({legend, CycleTop(first) + 38.0, 0.0, "level, dB"});
  layout.labels.push_back({legend, CycleTop(first) + 50.0, 0.0, "re strongest"});
  layout.labels.push_back({legend + 16.0, SpectrumTop(first) + 8.0, 0.0, "0"});
  layout.labels.push_back({legend + 16.0, SpectrumTop(first) + kSpectrumHeight / 2.0 + 4.0, 0.0, "-48"});
  layout.labels.push_back({legend + 16.0, SpectrumTop(first) + kSpectrumHeight, 0.0, "-96"});
  layout.legendX = legend;
  layout.legendTop = SpectrumTop(first);
  layout.legendHeight = static_cast<int>(kSpectrumHeight);
  return layout;
}

bool DrawWavetableSheet(const std::vector<ExportedCycle>& cycles, const std::string& title,
                        const std::string& path, std::string* error) {
  const int count = static_cast<int>(cycles.size());
  const WavetableSheetLayout layout = WavetableSheetLayoutOf(count);
  PictureFile file;
  if (!file.Open(path, layout.width, layout.height, error)) return false;
  cairo_t* cr = file.Cairo();
  SetColour(cr, kSheetBackground);
  cairo_paint(cr);
  SetColour(cr, kSheetText);
  DrawText(cr, PanelLeft(GridLeft()), kSheetTitle - 12.0, 0.0, 16.0, title);
  CycleResampler resampler;
  float harmonics[kCycleHarmonics];
  for (int k = 0; k < count; ++k) {
    resampler.Harmonics(cycles[k].table.data(), harmonics);
    DrawCycle(cr, cycles[k], harmonics, GridLeft() + (k % layout.columns) * kCellWidth,
              kSheetTitle + (k / layout.columns) * kCellHeight);
  }
  DrawLegend(cr, layout);
  SetColour(cr, kSheetText);
  for (const WavetableSheetLabel& label : layout.labels)
    DrawText(cr, label.x, label.y, label.align, kAxisTextSize, label.text);
  return file.Finish(error);
}
