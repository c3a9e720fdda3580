/*
 * Turns a mono signal into columns of mean frame power and reads them as rows of dB.
 * SpectrogramMaker windows and transforms single frames and, given the whole signal, averages them
 * per column. StreamingSpectrogram passes its frames to a maker of its own, but sums them into
 * spans as samples arrive and forms columns from the spans at the end. Both divide by the frame
 * count and the full-scale power, so LogFrequencyRows reads either result alike.
 */
#include "analysis/stft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

float SpectrumDb(float power) {
  return power > 0.0f ? std::max(kSilenceDb, 10.0f * std::log10(power)) : kSilenceDb;
}

int SpectrogramFrameSize(int32_t sampleRate) {
  // At 44100 Hz the target is 5512 samples, so doubling stops at 8192.
  int size = 256;
  while (size < sampleRate / 8) size *= 2;
  return size;
}

SpectrogramMaker::SpectrogramMaker(RealTransformMaker makeTransform, int fftSize, int32_t sampleRate)
    : fftSize_(fftSize), sampleRate_(sampleRate), window_(fftSize), transform_(makeTransform(fftSize)) {
  for (int i = 0; i < fftSize; ++i) {
    // Dividing by fftSize, not fftSize - 1, makes the window periodic: 0 at i = 0, 1 at the
    // middle, and a sum of fftSize / 2, which FullScalePower relies on.
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / fftSize));
  }
}

double SpectrogramMaker::FullScalePower() const {
  // A full-scale sine of amplitude 1 peaks at the Hann window's sum over 2, fftSize / 4.
  return static_cast<double>(fftSize_) * fftSize_ / 16.0;
}

Spectrogram SpectrogramMaker::Empty(int columns) const {
  Spectrogram s;
  s.fftSize = fftSize_;
  s.bins = fftSize_ / 2 + 1;
  s.binHz = static_cast<double>(sampleRate_) / fftSize_;
  s.columns = columns;
  s.power.assign(static_cast<size_t>(columns) * s.bins, 0.0f);
  return s;
}

// The result is added to power, so the caller clears it before a new sum. The frame is filled anew
// each time because AddPower leaves its contents undefined.
void SpectrogramMaker::AddFrame(const float* samples, int64_t count, int64_t centre, float* power) {
  const int64_t start = centre - fftSize_ / 2;
  float* frame = transform_->Frame();
  for (int i = 0; i < fftSize_; ++i) {
    const int64_t at = start + i;
    frame[i] = at >= 0 && at < count ? samples[at] * window_[i] : 0.0f;
  }
  transform_->AddPower(power);
}

Spectrogram SpectrogramMaker::Make(const float* samples, int64_t count, int columns) {
  Spectrogram s = Empty(columns);
  const double fullScale = FullScalePower();
  const int64_t hop = fftSize_ / 2;
  std::vector<float> power(s.bins);
  for (int c = 0; c < columns && count > 0; ++c) {
    const int64_t begin = count * c / columns;
    const int64_t end = count * (c + 1) / columns;
    // Rounded up, so that centres lie about a hop apart at most. With a hop of 4096, a column from
    // 0 to 10000 takes 3 frames, centred at 1666, 5000 and 8333.
    const int64_t frames = std::max<int64_t>(1, (end - begin + hop - 1) / hop);
    std::fill(power.begin(), power.end(), 0.0f);
    for (int64_t f = 0; f < frames; ++f) {
      AddFrame(samples, count, begin + (end - begin) * (2 * f + 1) / (2 * frames), power.data());
    }
    float* mean = s.power.data() + static_cast<size_t>(c) * s.bins;
    const float toFullScale = static_cast<float>(1.0 / (static_cast<double>(frames) * fullScale));
    for (int b = 0; b < s.bins; ++b) mean[b] = power[b] * toFullScale;
  }
  return s;
}

namespace {

// Samples taken into the window at a time, so that a long block costs no long window.
constexpr int64_t kStreamChunk = 1 << 16;

}  // namespace

// maxSpans is raised to at least 2, so that a merge always frees a span. history_ opens with
// fftSize zeros for the time before sample 0, where the first frames begin.
StreamingSpectrogram::StreamingSpectrogram(RealTransformMaker makeTransform, int fftSize, int32_t sampleRate,
                                           int maxSpans, int64_t knownLength)
    : maker_(makeTransform, fftSize, sampleRate),
      bins_(fftSize / 2 + 1),
      hop_(fftSize / 2),
      maxSpans_(std::max(2, maxSpans)),
      historyStart_(-fftSize),
      history_(static_cast<size_t>(fftSize), 0.0f) {
  while ((knownLength + spanLength_ - 1) / spanLength_ > maxSpans_) spanLength_ *= 2;
  // With 1000000 known samples and 1000 spans, the length stops at 1024, which needs 977 spans. At
  // an fftSize of 8192 frames then step by 1024, the first centred at 512, the middle of its span.
  frameStep_ = std::min<int64_t>(spanLength_, hop_);
  nextCentre_ = frameStep_ / 2;
  // Taken whole at the start, so that the spans never reallocate and their size is the bound.
  power_.reserve(static_cast<size_t>(maxSpans_) * bins_);
  frames_.reserve(static_cast<size_t>(maxSpans_));
  history_.reserve(static_cast<size_t>(fftSize + 2 * kStreamChunk));
}

// A frame is taken once its last sample has arrived; later ones wait for another call or for
// Columns. How the signal is cut into calls therefore doesn't change the result.
void StreamingSpectrogram::Add(const float* samples, int64_t count) {
  const int64_t half = hop_;
  for (int64_t done = 0; done < count;) {
    const int64_t n = std::min(kStreamChunk, count - done);
    history_.insert(history_.end(), samples + done, samples + done + n);
    done += n;
    count_ += n;
    while (nextCentre_ + half <= count_) TakeFrame();
    // The next frame starts half a frame before its centre: nothing earlier is needed again. Let go
    // of it a chunk at a time, not at every call.
    const int64_t unneeded = nextCentre_ - half - historyStart_;
    if (unneeded >= kStreamChunk) {
      history_.erase(history_.begin(), history_.begin() + unneeded);
      historyStart_ += unneeded;
    }
  }
}

void StreamingSpectrogram::TakeFrame() {
  // One merge is enough: a centre moves by at most one span length, so the index reaches maxSpans_
  // at most. With 1000 spans, index 1000 becomes 500, the first one freed.
  if (nextCentre_ / spanLength_ >= maxSpans_) MergeSpans();
  const size_t span = static_cast<size_t>(nextCentre_ / spanLength_);
  if (span >= frames_.size()) {
    frames_.resize(span + 1, 0);
    power_.resize((span + 1) * bins_, 0.0f);
  }
  maker_.AddFrame(history_.data(), static_cast<int64_t>(history_.size()), nextCentre_ - historyStart_,
                  power_.data() + span * bins_);
  ++frames_[span];
  nextCentre_ += frameStep_;
}

void StreamingSpectrogram::MergeSpans() {
  const size_t spans = frames_.size();
  // An odd count rounds up: five spans become three, the last holding old span 4 alone. Frames
  // centred where span 5 would have been then add to it.
  const size_t merged = (spans + 1) / 2;
  // In place: span k is written after spans 2k and 2k + 1 are read, and no later k reads it.
  for (size_t k = 0; k < merged; ++k) {
    const bool pair = 2 * k + 1 < spans;
    float* to = power_.data() + k * bins_;
    const float* first = power_.data() + 2 * k * bins_;
    for (int b = 0; b < bins_; ++b) to[b] = first[b] + (pair ? first[bins_ + b] : 0.0f);
    frames_[k] = frames_[2 * k] + (pair ? frames_[2 * k + 1] : 0);
  }
  frames_.resize(merged);
  power_.resize(merged * bins_);
  spanLength_ *= 2;
  frameStep_ = std::min<int64_t>(spanLength_, hop_);
}

Spectrogram StreamingSpectrogram::Columns(int columns) {
  // The last frames centred within the signal: history_ ends there, so past it reads as silence.
  while (nextCentre_ < count_) TakeFrame();
  Spectrogram s = maker_.Empty(columns);
  const int64_t spans = static_cast<int64_t>(frames_.size());
  if (spans == 0) return s;
  const double fullScale = maker_.FullScalePower();
  std::vector<double> sum(bins_);
  for (int c = 0; c < columns; ++c) {
    const int64_t begin = count_ * c / columns;
    const int64_t end = count_ * (c + 1) / columns;
    std::fill(sum.begin(), sum.end(), 0.0);
    int64_t frames = 0;
    auto take = [&](int64_t k) {
      const float* power = power_.data() + k * bins_;
      for (int b = 0; b < bins_; ++b) sum[b] += power[b];
      frames += frames_[k];
    };
    // The spans whose middle lies in the column; the one under its middle when none does.
    for (int64_t k = std::max<int64_t>(0, begin / spanLength_ - 1); k < spans; ++k) {
      // The last span is cut at the signal's end, so that its middle stays inside the signal. With
      // spans of 1024 and 2500 samples, span 2 has its middle at 2274, not 2560.
      const int64_t middle = (k * spanLength_ + std::min((k + 1) * spanLength_, count_)) / 2;
      if (middle >= end) break;
      if (middle >= begin) take(k);
    }
    // Columns narrower than a span may share one this way. The index is limited because samples
    // after the last frame's centre can reach into a span that was never begun.
    if (frames == 0) take(std::min(spans - 1, (begin + end) / 2 / spanLength_));
    float* mean = s.power.data() + static_cast<size_t>(c) * bins_;
    const double toFullScale = frames > 0 ? 1.0 / (static_cast<double>(frames) * fullScale) : 0.0;
    for (int b = 0; b < bins_; ++b) mean[b] = static_cast<float>(sum[b] * toFullScale);
  }
  return s;
}

size_t StreamingSpectrogram::Bytes() const {
  // The maker's window and transform, then the spans and the window of recent samples.
  return maker_.Bytes() + power_.capacity() * sizeof(float) + frames_.capacity() * sizeof(int64_t) +
         history_.capacity() * sizeof(float);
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
    // A wide row covers the whole bins between its edges: 10.2 and 13.7 give bins 11 to 13. Edges
    // 10.2 and 10.8 hold none (first 11, last 10), so that row is read at 10.5, halfway between
    // bins 10 and 11.
    span.first = std::clamp(static_cast<int>(std::ceil(bottom)), 0, lastBin);
    span.last = std::clamp(static_cast<int>(std::floor(top)), 0, lastBin);
    span.wide = span.last >= span.first;
    if (!span.wide) {
      const double centre = std::clamp(0.5 * (top + bottom), 0.0, static_cast<double>(lastBin));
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
      rowDb[row] = SpectrumDb(*std::max_element(columnPower + span.first, columnPower + span.last + 1));
    } else {
      // The interpolation is in dB, not power: -60 and -40 at fraction 0.25 give -55.
      const float low = SpectrumDb(columnPower[span.first]);
      rowDb[row] = low + span.fraction * (SpectrumDb(columnPower[span.last]) - low);
    }
  }
}

double LogFrequencyRows::RowHz(int row) const {
  const int rows = static_cast<int>(spans_.size());
  // The 0.5 puts the frequency at the row's middle on the logarithmic axis: from 20 to 20480 Hz in
  // 10 rows, row 9 is at about 28.3 Hz.
  return minHz_ * std::exp2(std::log2(maxHz_ / minHz_) * (rows - row - 0.5) / rows);
}

size_t SpectrogramMaker::Bytes() const { return window_.size() * sizeof(float) + transform_->Bytes(); }

void ColumnExtremes(const float* samples, int64_t count, int columns, float* low, float* high) {
  for (int c = 0; c < columns; ++c) {
    if (count == 0) {
      low[c] = high[c] = 0.0f;
      continue;
    }
    const int64_t begin = count * c / columns;
    // With 3 samples in 5 columns, column 0 would run from 0 to 0 and takes sample 0 instead.
    // begin is below count in each column, so begin + 1 never passes the end.
    const int64_t end = std::max(begin + 1, count * (c + 1) / columns);
    low[c] = *std::min_element(samples + begin, samples + end);
    high[c] = *std::max_element(samples + begin, samples + end);
  }
}
