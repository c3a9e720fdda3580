// Short-time spectra of a mono signal for a render's picture: Hann-windowed frames through a real
// transform (real_transform.h), one column of power per picture column, and the columns read on a
// logarithmic frequency axis. The transform is made once, by the constructor, and serves every
// column. tickhost's sheets and the web page's picture both read their spectrograms here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/real_transform.h"

// What a picture shows unless asked otherwise: levels from 0 dB down kPictureDbRange, on a
// frequency axis from kPictureMinHz up to the Nyquist frequency.
constexpr double kPictureDbRange = 96.0;
constexpr double kPictureMinHz = 20.0;

// The spectra level of silence: lower than any range a sheet shows.
constexpr float kSilenceDb = -300.0f;

// A power relative to a full-scale sine's, in dB, never below kSilenceDb.
float SpectrumDb(float power);

struct Spectrogram {
  int fftSize = 0;
  int bins = 0;        // fftSize / 2 + 1, from 0 Hz to the Nyquist frequency
  double binHz = 0.0;  // sampleRate / fftSize
  int columns = 0;
  // columns * bins mean powers of the frames that fall in each column, where a full-scale sine's
  // bin reads 1. Kept linear: only the rows a sheet shows are turned into dB.
  std::vector<float> power;

  const float* Column(int c) const { return power.data() + static_cast<size_t>(c) * bins; }
};

// The frame length for a rate: the power of two that first holds an eighth of a second, which
// parts neighbouring semitones down to about 50 Hz at 44100 Hz.
int SpectrogramFrameSize(int32_t sampleRate);

class SpectrogramMaker {
 public:
  SpectrogramMaker(RealTransformMaker makeTransform, int fftSize, int32_t sampleRate);

  // Splits count samples evenly into columns; each column averages the frames centred in it, half
  // a frame apart, at least one. Samples outside the signal count as silence.
  Spectrogram Make(const float* samples, int64_t count, int columns);

  // Adds the power of the frame centred on samples[centre] to power (fftSize / 2 + 1 bins),
  // unscaled: a full-scale sine's bin reads FullScalePower().
  void AddFrame(const float* samples, int64_t count, int64_t centre, float* power);
  double FullScalePower() const;
  Spectrogram Empty(int columns) const;  // columns of silence, the size and bins set
  size_t Bytes() const;                  // its window and its transform's buffers

 private:
  int fftSize_;
  int32_t sampleRate_;
  std::vector<float> window_;
  std::unique_ptr<RealTransform> transform_;
};

// The spectra of a signal too long to keep, summed up as it streams: Hann-windowed frames at a
// fixed step, their powers added into at most maxSpans spans of a power-of-two length. When the
// spans run out, neighbours merge and the length doubles, so the memory holds maxSpans spectra
// whatever the length. With maxSpans at least twice the columns, every column holds a span's
// centre. The frame step is the span's length up to half a frame (as SpectrogramMaker's), so a
// span always holds one frame at least.
class StreamingSpectrogram {
 public:
  // knownLength: the samples the first calls will bring, so that spans start long enough for them.
  StreamingSpectrogram(RealTransformMaker makeTransform, int fftSize, int32_t sampleRate, int maxSpans,
                       int64_t knownLength);

  // Samples already scaled to full scale 1.
  void Add(const float* samples, int64_t count);
  // The columns of all the samples added, as SpectrogramMaker::Make splits them; the frames still
  // waiting for samples past the end take silence there. Adds nothing more after it.
  Spectrogram Columns(int columns);
  // The memory its transform, its spans and its window of recent samples hold.
  size_t Bytes() const;

 private:
  void TakeFrame();
  void MergeSpans();

  SpectrogramMaker maker_;
  int bins_;
  int hop_;
  int maxSpans_;
  int64_t spanLength_ = 1;
  int64_t frameStep_ = 1;
  int64_t nextCentre_ = 0;       // of the next frame to take
  int64_t count_ = 0;            // samples added
  int64_t historyStart_;         // where history_ starts in the signal; before 0 is silence
  std::vector<float> history_;   // the samples the frames still to take need
  std::vector<float> power_;     // spans x bins, summed powers
  std::vector<int64_t> frames_;  // frames summed in each span
};

// Reads one column on rows of a logarithmic axis from minHz (row rows - 1, the bottom) to maxHz
// (row 0). A row narrower than a bin interpolates between bins; a wider one takes its loudest bin,
// so that a narrow line stays visible wherever it falls.
class LogFrequencyRows {
 public:
  LogFrequencyRows(const Spectrogram& spectrogram, int rows, double minHz, double maxHz);
  void Read(const float* columnPower, float* rowDb) const;
  double RowHz(int row) const;  // the centre of a row

 private:
  struct Span {
    int first, last;  // bins a wide row covers, inclusive
    float fraction;   // for a narrow row: where it falls between first and last = first + 1
    bool wide;
  };
  std::vector<Span> spans_;
  double minHz_, maxHz_;
};

// The lowest and highest sample of each of columns even parts of count samples, as a picture's
// waveform draws them: a part shorter than a sample takes the sample it starts at. Zero for a
// signal of no samples.
void ColumnExtremes(const float* samples, int64_t count, int columns, float* low, float* high);
