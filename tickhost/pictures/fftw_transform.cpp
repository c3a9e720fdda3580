#include "tickhost/pictures/fftw_transform.h"

#include <fftw3.h>

namespace {

// The plan is made once, with its buffers, and serves every frame.
class FftwTransform : public RealTransform {
 public:
  explicit FftwTransform(int size)
      : size_(size), in_(fftwf_alloc_real(size)), out_(fftwf_alloc_complex(size / 2 + 1)) {
    // FFTW_ESTIMATE: planning takes no time and the result does not depend on a measurement.
    plan_ = fftwf_plan_dft_r2c_1d(size, in_, out_, FFTW_ESTIMATE);
  }
  ~FftwTransform() override {
    fftwf_destroy_plan(plan_);
    fftwf_free(in_);
    fftwf_free(out_);
  }
  FftwTransform(const FftwTransform&) = delete;
  FftwTransform& operator=(const FftwTransform&) = delete;

  float* Frame() override { return in_; }
  void AddPower(float* power) override {
    fftwf_execute(plan_);
    for (int b = 0; b <= size_ / 2; ++b) power[b] += out_[b][0] * out_[b][0] + out_[b][1] * out_[b][1];
  }
  size_t Bytes() const override {
    return static_cast<size_t>(size_) * sizeof(float) + static_cast<size_t>(size_ / 2 + 1) * sizeof(fftwf_complex);
  }

 private:
  int size_;
  float* in_;
  fftwf_complex* out_;
  fftwf_plan plan_;
};

}  // namespace

std::unique_ptr<RealTransform> MakeFftwTransform(int size) { return std::make_unique<FftwTransform>(size); }
