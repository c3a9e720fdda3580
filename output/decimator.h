// Brings the voices' sum from the internal rate down to the host rate: the symmetric 11-tap
// half-band low-pass y[n] = a(x[2n] + x[2n−10]) + b(x[2n−2] + x[2n−8]) + c(x[2n−4] + x[2n−6])
// + x[2n−5] / 2, evaluated once per pair of internal samples in transposed form. The state
// survives between blocks.
#pragma once

class Decimator {
 public:
  // The taps a, b, c and the centre tap; every other tap is zero.
  static constexpr float kTapA = 0.01300578f;
  static constexpr float kTapB = -0.06358381f;
  static constexpr float kTapC = 0.30057803f;
  static constexpr float kTapCentre = 0.5f;
  // The sum of the taps' magnitudes: no output exceeds the largest input by more than this.
  static constexpr double kAbsoluteTapSum =
      2.0 * (static_cast<double>(kTapA) - static_cast<double>(kTapB) + static_cast<double>(kTapC)) +
      static_cast<double>(kTapCentre);

  // Set-up: clears the state.
  void Reset() { s0_ = s1_ = s2_ = s3_ = s4_ = 0.0f; }

  // [audio thread] one output sample from a pair: e is the even (earlier) internal sample, o the
  // odd one.
  float Process(float e, float o) {
    const float p = kTapA * e;
    const float q = kTapB * e;
    const float r = kTapC * e;
    const float y = p + s4_;
    // Each line reads the next state before that state is updated.
    s4_ = q + s3_;
    s3_ = r + s2_;
    s2_ = kTapCentre * o + s1_ + r;
    s1_ = q + s0_;
    s0_ = p;
    return y;
  }

  bool operator==(const Decimator&) const = default;

 private:
  float s0_ = 0.0f, s1_ = 0.0f, s2_ = 0.0f, s3_ = 0.0f, s4_ = 0.0f;
};
