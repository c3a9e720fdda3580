// The way from the voices' sum at the internal rate to the host's samples: the half-band
// decimator, then the DC blocker. Both keep their memory between blocks.
#pragma once

#include <cmath>
#include <cstdint>

#include "output/dc_blocker.h"
#include "output/decimator.h"

class OutputFilter {
 public:
  // Set-up: clears both filters' memory; the rate is set by SetRate.
  void Reset() {
    decimator_.Reset();
    dcBlocker_.Reset();
  }
  // The DC blocker's coefficient follows the rate; the memory is kept.
  void SetRate(int32_t sampleRate) { dcBlocker_.SetRate(sampleRate); }

  // [audio thread] size output samples from the 2 × size internal samples of in; no allocation.
  // Returns the largest magnitude written (0 for no samples), for the caller's silence test.
  float Process(const float* in, float* out, int size) {
    // One pass with the filters in locals: the blocker's pole is a chain of dependent steps that
    // the decimator's work fills, and out may point anywhere, so stores to it would otherwise
    // force the members back to memory at every sample.
    Decimator decimator = decimator_;
    DcBlocker dcBlocker = dcBlocker_;
    float peak = 0.0f;
    for (int k = 0; k < size; ++k) {
      const float z = dcBlocker.Process(decimator.Process(in[2 * k], in[2 * k + 1]));
      out[k] = z;
      const float magnitude = std::fabs(z);
      peak = magnitude > peak ? magnitude : peak;
    }
    decimator_ = decimator;
    dcBlocker_ = dcBlocker;
    return peak;
  }

  const Decimator& Decimation() const { return decimator_; }
  const DcBlocker& Blocker() const { return dcBlocker_; }
  bool operator==(const OutputFilter&) const = default;

 private:
  Decimator decimator_;
  DcBlocker dcBlocker_;
};
