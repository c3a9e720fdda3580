// The machine's wavetables as other wavetable synths read them: one mono 32-bit float WAV whose
// frames of 2048 samples each hold one 256-sample cycle, resampled by zero-padding its spectrum
// (no harmonic is added), with a `clm ` chunk that names the frame size; and a picture sheet of the
// cycles with their harmonic spectra. The tables come in from the caller: this unit never
// generates one, so whatever made them is what gets written.
#pragma once

#include <fftw3.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int kCycleSize = 256;         // the machine's table, without its guard element
constexpr int kExportFrameSize = 2048;  // the frame length wavetable synths expect
constexpr int kCycleHarmonics = kCycleSize / 2;
constexpr int32_t kExportSampleRate = 44100;  // nominal: a wavetable file's rate sets no pitch
constexpr float kTableFullScale = 32768.0f;   // a 16-bit table value of 32768 would be full scale

struct ExportedCycle {
  int waveform = 0;
  std::vector<int16_t> table;  // kCycleSize values, as the machine plays them
};

// Resamples cycles and measures their harmonics with FFTW plans made once, by the constructor.
class CycleResampler {
 public:
  CycleResampler();
  ~CycleResampler();
  CycleResampler(const CycleResampler&) = delete;
  CycleResampler& operator=(const CycleResampler&) = delete;

  // kExportFrameSize samples through the cycle's points (every eighth sample is one of them, in
  // full-scale units: table value / 32768).
  void Frame(const int16_t* table, float* frame);
  // The levels of harmonics 1..kCycleHarmonics in dB relative to the strongest, kCycleHarmonics values.
  void Harmonics(const int16_t* table, float* levelDb);

 private:
  void Analyse(const int16_t* table);

  float* cycle_ = nullptr;
  fftwf_complex* spectrum_ = nullptr;  // kCycleHarmonics + 1 bins of the cycle
  fftwf_complex* padded_ = nullptr;    // kExportFrameSize / 2 + 1 bins of the frame
  float* frame_ = nullptr;
  fftwf_plan forward_ = nullptr;
  fftwf_plan backward_ = nullptr;
};

// The `clm ` chunk's text: frame size, flags, and who made the file.
std::string ClmText(const std::string& maker);

// Writes the WAV as tickhost writes its audio (audio_writer.h): "-" is standard output, and an
// existing file is replaced only by a complete one. False with a one-line reason.
bool WriteWavetableWav(const std::vector<ExportedCycle>& cycles, const std::string& maker, const std::string& path,
                       std::string* error);

// The sheet's size and texts for count cycles: level labels beside each row (the cycle from -1 to
// +1 of full scale, the harmonics from 0 dB, the strongest, down to -96 dB), harmonic numbers under
// the last row, and the colour legend's texts right of the grid. For tests and the drawing.
struct WavetableSheetLabel {
  double x, y;   // the baseline's start, middle or end, by align
  double align;  // 0 left, 0.5 centre, 1 right of x
  std::string text;
};
struct WavetableSheetLayout {
  int columns = 1, rows = 1;
  int width = 0, height = 0;
  double legendX = 0.0, legendTop = 0.0;  // the colour bar's top-left corner
  int legendHeight = 0;                   // from 0 dB at the top to -96 dB at the foot
  std::vector<WavetableSheetLabel> labels;
};
WavetableSheetLayout WavetableSheetLayoutOf(int count);

// Draws the cycles in a grid, each above its harmonic spectrum; PNG, SVG or PDF by the extension.
bool DrawWavetableSheet(const std::vector<ExportedCycle>& cycles, const std::string& title,
                        const std::string& path, std::string* error);
