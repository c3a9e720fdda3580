/*
 * Turns a mono signal into one column of mean power per picture column, then reads such a column
 * as rows in dB on a logarithmic axis. Make clears a sum, lets Frame add spectra to it and scales
 * the total. Frame reuses one pair of buffers and one plan, so a maker must not run in two threads
 * at once. LogFrequencyRows fixes its bins on construction, and the columns it reads must have
 * that same number of bins.
 */
#include "tickhost/picture_stft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

float PowerDb(float power) { return power > 0.0f ? std::max(kSilenceDb, 10.0f * std::log10(power)) : kSilenceDb; }

int SpectrogramFrameSize(int32_t sampleRate) {
  // At 44100 Hz the target is 5512, so doubling stops at 8192; at 8000 Hz it is 1000, giving 1024.
  int size = 256;
  while (size < sampleRate / 8) size *= 2;
  return size;
}

SpectrogramMaker::SpectrogramMaker(int fftSize, int32_t sampleRate)
    : fftSize_(fftSize), sampleRate_(sampleRate), window_(fftSize) {
  for (int i = 0; i < fftSize; ++i) {
    // Dividing by fftSize rather than fftSize - 1 makes the window sum to half its length, which
    // the full-scale figure in Make relies on.
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / fftSize));
  }
  in_ = fftwf_alloc_real(fftSize);
  out_ = fftwf_alloc_complex(fftSize / 2 + 1);
  // FFTW_ESTIMATE: planning takes no time and the result does not depend on a measurement.
  plan_ = fftwf_plan_dft_r2c_1d(fftSize, in_, out_, FFTW_ESTIMATE);
}

SpectrogramMaker::~SpectrogramMaker() {
  fftwf_destroy_plan(plan_);
  fftwf_free(in_);
  fftwf_free(out_);
}

void SpectrogramMaker::Frame(const float* samples, int64_t count, int64_t centre, float* power) {
  const int64_t start = centre - fftSize_ / 2;
  for (int i = 0; i < fftSize_; ++i) {
    const int64_t at = start + i;
    in_[i] = at >= 0 && at < count ? samples[at] * window_[i] : 0.0f;
  }
  fftwf_execute(plan_);
  // Adds to what is there, so the caller clears power before a column's first frame.
  for (int b = 0; b <= fftSize_ / 2; ++b) power[b] += out_[b][0] * out_[b][0] + out_[b][1] * out_[b][1];
}

Spectrogram SpectrogramMaker::Make(const float* samples, int64_t count, int columns) {
  Spectrogram s;
  s.fftSize = fftSize_;
  s.bins = fftSize_ / 2 + 1;
  s.binHz = static_cast<double>(sampleRate_) / fftSize_;
  s.columns = columns;
  s.power.assign(static_cast<size_t>(columns) * s.bins, 0.0f);
  // A full-scale sine of amplitude 1 peaks at the Hann window's sum over 2, fftSize / 4.
  const double fullScale = static_cast<double>(fftSize_) * fftSize_ / 16.0;
  const int64_t hop = fftSize_ / 2;
  std::vector<float> power(s.bins);
  for (int c = 0; c < columns && count > 0; ++c) {
    const int64_t begin = count * c / columns;
    const int64_t end = count * (c + 1) / columns;
    // Rounded up: 10000 samples at a hop of 4096 take 3 frames, centred near 1666, 5000 and 8333.
    // A column without samples still gets one.
    const int64_t frames = std::max<int64_t>(1, (end - begin + hop - 1) / hop);
    std::fill(power.begin(), power.end(), 0.0f);
    for (int64_t f = 0; f < frames; ++f) {
      Frame(samples, count, begin + (end - begin) * (2 * f + 1) / (2 * frames), power.data());
    }
    float* mean = s.power.data() + static_cast<size_t>(c) * s.bins;
    const float toFullScale = static_cast<float>(1.0 / (static_cast<double>(frames) * fullScale));
    for (int b = 0; b < s.bins; ++b) mean[b] = power[b] * toFullScale;
  }
  return s;
}

LogFrequencyRows::LogFrequencyRows(const Spectrogram& spectrogram, int rows, double minHz, double maxHz)
    : spans_(rows), minHz_(minHz), maxHz_(maxHz) {
  const double octaves = std::log2(maxHz / minHz);
  const int lastBin = spectrogram.bins - 1;
  for (int row = 0; row < rows; ++row) {
    // Row edges, as bins: the top edge of row r is at (rows - r) / rows of the axis.
    const double top = minHz * std::exp2(octaves * (rows - row) / rows) / spectrogram.binHz;
    const double bottom = minHz * std::exp2(octaves * (rows - row - 1) / rows) / spectrogram.binHz;
    Span& span = spans_[row];
    // Edges at bins 3.2 and 5.7 cover bins 4 to 5; edges at 3.2 and 3.8 hold no whole bin, so the
    // row interpolates halfway between 3 and 4.
    span.first = std::clamp(static_cast<int>(std::ceil(bottom)), 0, lastBin);
    span.last = std::clamp(static_cast<int>(std::floor(top)), 0, lastBin);
    span.wide = span.last >= span.first;
    if (!span.wide) {
      const double centre = std::clamp(0.5 * (top + bottom), 0.0, static_cast<double>(lastBin));
      // Stopping at lastBin - 1 keeps first + 1 inside the column; a centre on the last bin then
      // has fraction 1.
      span.first = std::min(static_cast<int>(centre), lastBin - 1);
      span.last = span.first + 1;
      span.fraction = static_cast<float>(centre - span.first);
    }
  }
}

void LogFrequencyRows::Read(const float* columnPower, float* rowDb) const {
  for (size_t row = 0; row < spans_.size(); ++row) {
    const Span& span = spans_[row];
    if (span.wide) {
      rowDb[row] = PowerDb(*std::max_element(columnPower + span.first, columnPower + span.last + 1));
    } else {
      const float low = PowerDb(columnPower[span.first]);
      rowDb[row] = low + span.fraction * (PowerDb(columnPower[span.last]) - low);
    }
  }
}

double LogFrequencyRows::RowHz(int row) const {
  const int rows = static_cast<int>(spans_.size());
  // The half row is taken in octaves, so this is the geometric centre of the row.
  return minHz_ * std::exp2(std::log2(maxHz_ / minHz_) * (rows - row - 0.5) / rows);
}
