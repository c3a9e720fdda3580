// Short-time spectra of a mono signal for the picture sheet: Hann-windowed frames through FFTW's
// real transform, one column of power per picture column, and the columns read on a logarithmic
// frequency axis. The transform's plan is made once, by the constructor, and serves every column.
#pragma once

#include <fftw3.h>

#include <cstdint>
#include <vector>

// The spectra level of silence: lower than any range a sheet shows.
constexpr float kSilenceDb = -300.0f;

// A power relative to a full-scale sine's, in dB; kSilenceDb for none.
float PowerDb(float power);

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
  SpectrogramMaker(int fftSize, int32_t sampleRate);
  ~SpectrogramMaker();
  SpectrogramMaker(const SpectrogramMaker&) = delete;
  SpectrogramMaker& operator=(const SpectrogramMaker&) = delete;

  // Splits count samples evenly into columns; each column averages the frames centred in it, half
  // a frame apart, at least one. Samples outside the signal count as silence.
  Spectrogram Make(const float* samples, int64_t count, int columns);

 private:
  void Frame(const float* samples, int64_t count, int64_t centre, float* power);

  int fftSize_;
  int32_t sampleRate_;
  std::vector<float> window_;
  float* in_ = nullptr;
  fftwf_complex* out_ = nullptr;
  fftwf_plan plan_ = nullptr;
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
