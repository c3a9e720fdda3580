// The picture sheet of a render or an audio file: a title line (name, rate, duration, peak and RMS
// in dBFS), the waveform overview (minimum and maximum per pixel column, with 0 dBFS and -6 dBFS
// guides), and below it the spectrogram on a logarithmic frequency axis with labelled octaves and a
// dB colour legend; both share one time axis (seconds, or m:ss and h:mm:ss for long sheets), and a
// song's pattern boundaries are marked along the top. Written as PNG, SVG or PDF by the file's
// extension.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/stft.h"
#include "tickhost/pictures/sheet_input.h"

// Renders up to this many samples are kept whole and drawn from every sample (a little over three
// minutes at 44100 Hz); longer ones are summed up as they stream, within the same memory.
constexpr int64_t kSheetKeptSamples = int64_t{1} << 23;

// A sheet's samples as they arrive, held in memory that does not grow with the length: kept
// whole up to kSheetKeptSamples, then summed up per span of a power-of-two length (the lowest and
// highest sample, and the spectrogram's powers), spans merging in pairs as the render goes on.
// There are enough spans that each picture column holds whole spans, so a long sheet looks as
// the kept samples would draw it. The options are those the sheet will be drawn with.
class SheetSummary {
 public:
  SheetSummary(const SheetInput& input, const SheetOptions& options);
  ~SheetSummary();
  SheetSummary(const SheetSummary&) = delete;
  SheetSummary& operator=(const SheetSummary&) = delete;

  // Unscaled samples, as the render writes them.
  void Add(const float* samples, int64_t count);

  const SheetInput& Input() const { return input_; }
  const SheetOptions& Options() const { return options_; }
  int64_t Count() const { return count_; }
  double Peak() const { return peak_; }  // scaled: 1.0 is full scale
  double Rms() const;
  // The memory its samples and summaries hold, in bytes.
  size_t Bytes() const;

  // For the drawing: the lowest and highest unscaled sample of each of columns even parts, and
  // the spectrogram of the scaled samples in those columns. Takes the last frames, so no more
  // samples are added after it.
  void WaveColumns(int columns, std::vector<float>* low, std::vector<float>* high) const;
  Spectrogram SpectrogramColumns(int columns);

 private:
  void StartSummary();
  void Summarise(const float* samples, int64_t count);
  void MergeWaveSpans();

  SheetInput input_;
  SheetOptions options_;
  int columns_ = 1;
  int64_t count_ = 0;
  double peak_ = 0.0;
  double sumOfSquares_ = 0.0;
  std::vector<float> kept_;  // every sample, while there are few
  // Once summed up:
  bool summing_ = false;
  int64_t summed_ = 0;
  int64_t waveSpan_ = 1;
  std::vector<float> lowest_, highest_;
  std::unique_ptr<StreamingSpectrogram> spectrum_;
  std::vector<float> scaled_;  // a block scaled for the spectrogram
};

// Draws and writes the sheet; false with a one-line reason ("PATH: message").
bool DrawSheet(SheetSummary& sheet, const std::string& path, std::string* error);

// The plotting area's spectrogram, in the columns and rows the sheet draws: for tests and callers
// that want the data, not the pixels. rowDb holds rows x columns levels, row 0 the highest.
struct SheetSpectrogram {
  int columns = 0;
  int rows = 0;
  std::vector<double> rowHz;
  std::vector<float> rowDb;  // row-major: rowDb[row * columns + column]
};
SheetSpectrogram SheetSpectrogramOf(SheetSummary& sheet);

// Where the sheet draws and what it writes there, for tests and for callers that want the texts
// without the pixels. Positions are in the picture's pixels.
struct SheetBox {
  int x, y, width, height;
};
SheetBox SheetSpectrumBox(const SheetOptions& options, int32_t sampleRate);

struct SheetLabel {
  double at;  // the label's place along its axis: x on the time axis, y (the baseline's middle) else
  std::string text;
};
struct SheetAxis {
  std::vector<SheetLabel> labels;
  std::string caption;
};
SheetAxis SheetTimeAxis(const SheetOptions& options, int32_t sampleRate, double seconds);
SheetAxis SheetFrequencyAxis(const SheetOptions& options, int32_t sampleRate);
SheetAxis SheetLevelAxis(const SheetOptions& options, int32_t sampleRate);  // the waveform's guides

// The title line; peak and rms scaled, 1.0 full scale.
std::string SheetTitle(const std::string& name, int32_t sampleRate, int64_t count, double peak, double rms);
