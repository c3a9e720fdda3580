// Brings the voices' sum from the internal rate down to the host rate: the symmetric 11-tap
// half-band low-pass y[n] = a(x[2n] + x[2n−10]) + b(x[2n−2] + x[2n−8]) + c(x[2n−4] + x[2n−6])
// + x[2n−5] / 2, evaluated once per pair of internal samples in transposed form. The state
// survives between blocks.
#pragma once

class Decimator {
 public:
  // Set-up: clears the state.
  void Reset() { s0_ = s1_ = s2_ = s3_ = s4_ = 0.0f; }

  // [audio thread] one output sample from a pair: e is the even (earlier) internal sample, o the
  // odd one.
  float Process(float e, float o) {
    const float p = 0.01300578f * e;
    const float q = -0.06358381f * e;
    const float r = 0.30057803f * e;
    const float y = p + s4_;
    // Each line reads the next state before that state is updated.
    s4_ = q + s3_;
    s3_ = r + s2_;
    s2_ = 0.5f * o + s1_ + r;
    s1_ = q + s0_;
    s0_ = p;
    return y;
  }

  bool operator==(const Decimator&) const = default;

 private:
  float s0_ = 0.0f, s1_ = 0.0f, s2_ = 0.0f, s3_ = 0.0f, s4_ = 0.0f;
};
