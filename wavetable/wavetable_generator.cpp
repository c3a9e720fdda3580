#include "wavetable/wavetable_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "maths/elementary.h"
#include "wavetable/fft.h"
#include "wavetable/random.h"

namespace {

constexpr int kSize = 256;
constexpr int kHalf = kSize / 2;
constexpr float kTwoPi = 6.2831855f;
constexpr float kRandomToAngle = 0.000095875264f;  // 2 pi / 65535
constexpr int kGuardJump = 4000;                   // a larger step from the last to the first element is a jump

void Prototype(float* re, float* im, int waveform) {
  if (waveform <= kHalf) {
    for (int i = 0; i <= kSize; ++i) {
      re[i] = static_cast<float>(i - kHalf) * 0.0078125f;  // a rising ramp from -1 to just under +1
      im[i] = 0.0f;
    }
  } else {
    // Neighbouring waveforms share a width: the low part lasts 128 to 191 of the 256 samples.
    const int low = kHalf + ((waveform - kHalf) >> 1);
    for (int i = 0; i < kSize; ++i) {
      re[i] = i < low ? -1.0f : 1.0f;
      im[i] = 0.0f;
    }
  }
  re[kSize] = 0.0f;
  im[kSize] = 0.0f;
}

void LowpassAndMirror(float* re, float* im, int lowpassBins) {
  for (int b = std::max(lowpassBins, 0); b <= kHalf; ++b) {
    re[b] = 0.0f;
    im[b] = 0.0f;
  }
  // The spectrum of a real signal; bins 0 and 128 keep their (possibly turned) values.
  for (int b = 1; b < kHalf; ++b) {
    re[kSize - b] = re[b];
    im[kSize - b] = -im[b];
  }
}

void ScaleInto(int16_t* table, const float* re) {
  float peak = 0.000001f;
  for (int i = 0; i < kSize; ++i) {
    peak = std::max(peak, std::fabs(re[i]));
  }
  const double factor = kTablePeak / static_cast<double>(peak);
  for (int i = 0; i < kSize; ++i) {
    table[i] = static_cast<int16_t>(static_cast<double>(re[i]) * factor);  // truncates towards zero
  }
  if (std::abs(table[kSize - 1] - table[0]) < kGuardJump) {
    table[kSize] = table[0];
  } else {
    // Continue the last slope across the jump, kept to 16 bits.
    table[kSize] = static_cast<int16_t>(2 * table[kSize - 1] - table[kSize - 2]);
  }
}

}  // namespace

void PrototypeSpectrum(float* re, float* im, int waveform) {
  Prototype(re, im, waveform);
  Fft(re, im, kSize);
}

void TurnedAngles(float* angles, const float* re, const float* im, int waveform, int strength) {
  RandomState random;
  SeedRandom(random, static_cast<uint32_t>(waveform));
  const float amount = static_cast<float>(strength) * 0.0078125f;
  for (int b = 0; b <= kHalf; ++b) {
    // The angle in double, rounded once: the float a correctly rounded atan2f gives.
    float phi = static_cast<float>(ArcTangent2(im[b], re[b]));
    if (phi < 0.0f) {
      phi += kTwoPi;
    }
    // One draw per bin whatever the strength, so that the angles belong to the bins.
    const float r = static_cast<float>(NextRandom(random)) * kRandomToAngle;
    angles[b] = phi + amount * (r - phi);
  }
}

void RandomisePhases(float* re, float* im, int waveform, int strength) {
  float angles[kHalf + 1];
  TurnedAngles(angles, re, im, waveform, strength);
  for (int b = 0; b <= kHalf; ++b) {
    const float mag = std::sqrt(re[b] * re[b] + im[b] * im[b]);
    const SineCosine turned = SineAndCosine(angles[b]);
    re[b] = mag * static_cast<float>(turned.cosine);
    im[b] = mag * static_cast<float>(turned.sine);
  }
}

void GenerateWavetable(int16_t* table, int waveform, int strength, int lowpassBins) {
  float re[kSize + 1];
  float im[kSize + 1];
  PrototypeSpectrum(re, im, waveform);
  RandomisePhases(re, im, waveform, strength);
  LowpassAndMirror(re, im, lowpassBins);
  InverseFft(re, im, kSize);
  ScaleInto(table, re);
}
