/*
 * Adds a real frame's power spectrum to the caller's running totals through a complex FFT: the
 * caller fills Frame, then calls AddPower.
 */
#include "web/engine_transform.h"

#include <algorithm>
#include <vector>

#include "wavetable/fft.h"

namespace {

class EngineTransform : public RealTransform {
 public:
  explicit EngineTransform(int size) : re_(static_cast<size_t>(size)), im_(static_cast<size_t>(size)) {}

  float* Frame() override { return re_.data(); }
  // The transform overwrites both arrays, so im_ is cleared each time and the frame must be
  // written again before the next call.
  void AddPower(float* power) override {
    std::fill(im_.begin(), im_.end(), 0.0f);
    const int size = static_cast<int>(re_.size());
    Fft(re_.data(), im_.data(), size);
    for (int b = 0; b <= size / 2; ++b) power[b] += re_[b] * re_[b] + im_[b] * im_[b];
  }
  size_t Bytes() const override { return (re_.size() + im_.size()) * sizeof(float); }

 private:
  std::vector<float> re_, im_;
};

}  // namespace

std::unique_ptr<RealTransform> MakeEngineTransform(int size) { return std::make_unique<EngineTransform>(size); }
