// Brings the voices' sum from the internal rate down to the host rate: the symmetric 11-tap
// half-band low-pass y[n] = a(x[2n] + x[2n−10]) + b(x[2n−2] + x[2n−8]) + c(x[2n−4] + x[2n−6])
// + x[2n−5] / 2, evaluated once per pair of internal samples in transposed form.
#pragma once

struct Decimator {
  float s0, s1, s2, s3, s4;

  void Init() { s0 = s1 = s2 = s3 = s4 = 0.0f; }

  // e is the even (earlier) internal sample of the pair, o the odd one.
  float Process(float e, float o) {
    const float p = 0.01300578f * e;
    const float q = -0.06358381f * e;
    const float r = 0.30057803f * e;
    const float y = p + s4;
    // Each line reads the next state before that state is updated.
    s4 = q + s3;
    s3 = r + s2;
    s2 = 0.5f * o + s1 + r;
    s1 = q + s0;
    s0 = p;
    return y;
  }
};
