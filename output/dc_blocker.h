// Removes the slow offset that the two-stage read can leave in the decimated output.
// One pole: z[n] = (y[n] − y[n−1]) + c × z[n−1] with c = 1 − 190 / rate; the state survives
// between blocks and across changes of the rate.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

class DcBlocker {
 public:
  // Its impulse response 1, c − 1, c(c − 1), c²(c − 1), ... sums in magnitude to 2 for 0 ≤ c < 1:
  // no output exceeds the largest input by more than this.
  static constexpr double kMaxGain = 2.0;

  // Set-up: clears the state. The coefficient is set by SetRate.
  void Reset() {
    lastIn_ = 0.0f;
    lastOut_ = 0.0f;
  }
  // Derives the coefficient of a rate of at least 1000 Hz (the pole then stays inside the unit
  // circle); the state is kept.
  void SetRate(int32_t sampleRate) {
    coefficient_ = static_cast<float>(1.0 - 190.0 / static_cast<double>(sampleRate));
  }
  float Coefficient() const { return coefficient_; }

  // [audio thread] one sample. A caller that runs a block copies the unit into a local first, so
  // that its state stays in registers.
  float Process(float y) {
    float z = (y - lastIn_) + coefficient_ * lastOut_;
    // A constant input (a voice read that does not move) makes the blocker fall geometrically
    // for as long as the voice sounds, down through the subnormal numbers; they become exact
    // zeros, so that neither this filter nor the host computes with them. Normal values pass.
    if (std::fabs(z) < std::numeric_limits<float>::min()) {
      z = 0.0f;
    }
    lastIn_ = y;
    lastOut_ = z;
    return z;
  }

  bool operator==(const DcBlocker&) const = default;

 private:
  float coefficient_ = 0.0f;
  float lastIn_ = 0.0f;
  float lastOut_ = 0.0f;
};
