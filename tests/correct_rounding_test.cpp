// The engine's own elementary functions against correctly rounded values from MPFR. Where the
// engine rounds a result to float, that float is the correctly rounded one on every input the
// engine can give it: the generator's angles on every waveform and strength, the transform's
// twiddles, the envelope's coefficients. Everywhere else each function stays within a few units in
// the last place of double.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "maths/elementary.h"
#include "voice/envelope.h"
#include "wavetable/wavetable_generator.h"

namespace {

using MpfrUnary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

constexpr mpfr_prec_t kFloatBits = 24;
constexpr mpfr_prec_t kDoubleBits = 53;  // holds any double, and so any float, exactly
constexpr mpfr_prec_t kExactBits = 128;  // far beyond double: the value as good as exact

// An MPFR number of a given precision in bits, freed with its scope.
class Real {
 public:
  explicit Real(mpfr_prec_t bits) { mpfr_init2(value_, bits); }
  Real(double x, mpfr_prec_t bits) : Real(bits) { mpfr_set_d(value_, x, MPFR_RNDN); }
  ~Real() { mpfr_clear(value_); }
  Real(const Real&) = delete;
  Real& operator=(const Real&) = delete;
  mpfr_ptr operator*() { return value_; }

 private:
  mpfr_t value_;
};

// The correctly rounded float of a value MPFR rounded to 24 bits. The engine's results here are
// normal floats or zero, where 24 bits and MPFR's wider exponent give the same float.
float ToFloat(Real& r) {
  const float f = mpfr_get_flt(*r, MPFR_RNDN);
  EXPECT_TRUE(f == 0.0f || std::fabs(f) >= FLT_MIN) << "a subnormal float needs MPFR's float exponent range";
  return f;
}

float CorrectlyRounded(MpfrUnary f, double x) {
  Real in(x, kDoubleBits), out(kFloatBits);
  f(*out, *in, MPFR_RNDN);
  return ToFloat(out);
}

// Counts the inputs whose float differs from the correctly rounded one, printing the first few.
class Mismatches {
 public:
  explicit Mismatches(const char* what) : what_(what) {}
  void Check(float engine, float correct, double x, double y = 0.0) {
    ++inputs_;
    if (engine != correct && count_++ < 5) {
      ADD_FAILURE() << what_ << " of " << x << ", " << y << " is " << engine
                    << " instead of the correctly rounded " << correct;
    }
  }
  int Count() const { return count_; }
  int Inputs() const { return inputs_; }

 private:
  const char* what_;
  int count_ = 0;
  int inputs_ = 0;
};

constexpr int kWaveforms = 255;  // waveform 0..254
constexpr int kStrengths = 129;  // strength 0..128
constexpr int kBins = kTableSize / 2 + 1;

constexpr float kTwoPiFloat = 6.2831855f;

// A harmonic's own angle, as the generator turns it at strength 0: atan2 of the bin, a negative
// one moved up by 2π in float.
TEST(GeneratorAngles, TheAngleOfEveryHarmonicIsTheCorrectlyRoundedAtan2f) {
  Mismatches mismatches("atan2");
  float re[kTableLength], im[kTableLength], angles[kBins];
  for (int waveform = 0; waveform < kWaveforms; ++waveform) {
    PrototypeSpectrum(re, im, waveform);
    TurnedAngles(angles, re, im, waveform, 0);
    for (int b = 0; b < kBins; ++b) {
      Real y(im[b], kDoubleBits), x(re[b], kDoubleBits), out(kFloatBits);
      mpfr_atan2(*out, *y, *x, MPFR_RNDN);
      float correct = ToFloat(out);
      if (correct < 0.0f) {
        correct += kTwoPiFloat;
      }
      mismatches.Check(angles[b], correct, im[b], re[b]);
    }
  }
  EXPECT_EQ(mismatches.Count(), 0) << "of " << mismatches.Inputs();
}

// Every harmonic the generator turns, at every strength of one group of waveforms: its magnitude
// times the correctly rounded cosf and sinf of its angle. The groups run as tests of their own,
// so that CTest spreads the four million angles over its jobs.
constexpr int kWaveformGroups = 15;
constexpr int kGroupSize = kWaveforms / kWaveformGroups;  // 17

class TurnedAngleGroup : public testing::TestWithParam<int> {};

TEST_P(TurnedAngleGroup, EveryTurnedHarmonicIsItsMagnitudeTimesTheCorrectlyRoundedCosfAndSinf) {
  Mismatches cosines("magnitude × cos"), sines("magnitude × sin");
  float re0[kTableLength], im0[kTableLength], re[kTableLength], im[kTableLength], angles[kBins];
  Real in(kDoubleBits), sine(kFloatBits), cosine(kFloatBits);
  for (int waveform = GetParam() * kGroupSize; waveform < (GetParam() + 1) * kGroupSize; ++waveform) {
    PrototypeSpectrum(re0, im0, waveform);
    for (int strength = 0; strength < kStrengths; ++strength) {
      TurnedAngles(angles, re0, im0, waveform, strength);
      std::copy(re0, re0 + kTableLength, re);
      std::copy(im0, im0 + kTableLength, im);
      RandomisePhases(re, im, waveform, strength);
      for (int b = 0; b < kBins; ++b) {
        const float magnitude = std::sqrt(re0[b] * re0[b] + im0[b] * im0[b]);
        mpfr_set_flt(*in, angles[b], MPFR_RNDN);
        mpfr_sin_cos(*sine, *cosine, *in, MPFR_RNDN);
        cosines.Check(re[b], magnitude * ToFloat(cosine), angles[b]);
        sines.Check(im[b], magnitude * ToFloat(sine), angles[b]);
      }
    }
  }
  EXPECT_EQ(cosines.Count() + sines.Count(), 0) << "of " << cosines.Inputs() << " angles";
}

INSTANTIATE_TEST_SUITE_P(WaveformGroups, TurnedAngleGroup, testing::Range(0, kWaveformGroups));

TEST(TransformTwiddles, EveryStepAngleGivesTheCorrectlyRoundedCosineAndSine) {
  Mismatches mismatches("twiddle");
  for (int half = 1; half <= kTableSize / 2; half *= 2) {
    const double theta = 3.14159265 / half;  // the transform's own decimal pi
    const SineCosine w = SineAndCosine(theta);
    mismatches.Check(static_cast<float>(w.cosine), CorrectlyRounded(mpfr_cos, theta), theta);
    mismatches.Check(static_cast<float>(w.sine), CorrectlyRounded(mpfr_sin, theta), theta);
  }
  EXPECT_EQ(mismatches.Count(), 0);
}

// The exponent of a Decay or Release byte, (128 − value)² / 128, is exact in float.
double CurveExponent(int value) { return (128.0 - value) * (128.0 - value) / 128.0; }

// base^exponent, or 1 − base^exponent, correctly rounded to float.
float CorrectPower(double base, double exponent, bool oneMinus) {
  Real b(base, kDoubleBits), e(exponent, kDoubleBits), p(kExactBits), out(kFloatBits);
  mpfr_pow(*p, *b, *e, MPFR_RNDN);
  if (oneMinus) {
    mpfr_ui_sub(*p, 1, *p, MPFR_RNDN);
  }
  mpfr_set(*out, *p, MPFR_RNDN);
  return ToFloat(out);
}

TEST(EnvelopeCoefficients, EveryDecayAndReleaseValueGivesTheCorrectlyRoundedPower) {
  Mismatches decay("1 - 0.99999^e"), release("0.9999^e");
  for (int value = 0; value <= 128; ++value) {
    decay.Check(DecayCoefficient(value), CorrectPower(0.99999, CurveExponent(value), true), value);
  }
  for (int value = 0; value <= 127; ++value) {
    release.Check(ReleaseCoefficient(value), CorrectPower(0.9999, CurveExponent(value), false), value);
  }
  EXPECT_EQ(decay.Count() + release.Count(), 0);
}

// The error of an engine result in units in the last place of the correctly rounded double.
double UlpsFrom(double engine, Real& exact) {
  const double nearest = mpfr_get_d(*exact, MPFR_RNDN);
  if (nearest == 0.0) {
    return engine == 0.0 ? 0.0 : INFINITY;
  }
  int exponent;
  std::frexp(nearest, &exponent);
  Real difference(kExactBits);
  mpfr_sub_d(*difference, *exact, engine, MPFR_RNDN);
  return std::fabs(mpfr_get_d(*difference, MPFR_RNDN)) / std::ldexp(1.0, exponent - 53);
}

int MpfrExp2Minus1(mpfr_ptr out, mpfr_srcptr x, mpfr_rnd_t rounding) {
  mpfr_exp2(out, x, rounding);
  return mpfr_sub_ui(out, out, 1, rounding);  // at 128 bits, far below a double's last place
}

// After its reduction each function takes about a dozen rounded steps, each of half a unit or
// less, and none cancels: 8 units (2^-50 relative) bounds them all, 2^25 times below half a
// float's unit, which is what the roundings to float above rely on.
constexpr double kUlpBound = 8.0;

double Sine(double x) { return SineAndCosine(x).sine; }

struct UnaryCase {
  const char* name;
  double (*engine)(double);
  MpfrUnary exact;
  double from;
  double to;
  bool geometric;  // steps by a constant factor rather than a constant difference
};

TEST(EngineMaths, EachFunctionIsWithinAFewUlpsOfTheCorrectValue) {
  const UnaryCase cases[] = {
      {"Sine", Sine, mpfr_sin, -8.0, 8.0, false},  // the angles the engine forms lie within ±2.5π
      {"Cosine", Cosine, mpfr_cos, -8.0, 8.0, false},
      {"Sine", Sine, mpfr_sin, 1e-12, 1e6, true},
      {"Cosine", Cosine, mpfr_cos, 1e-12, 1e6, true},
      {"Exp2", Exp2, mpfr_exp2, -60.0, 60.0, false},  // pitch exponents and envelope powers
      {"Exp2", Exp2, mpfr_exp2, -1000.0, 1000.0, false},
      {"Exp2Minus1", Exp2Minus1, MpfrExp2Minus1, -1.0, 1.0, false},
      {"Exp2Minus1", Exp2Minus1, MpfrExp2Minus1, 1e-12, 0.5, true},
      {"Log2", Log2, mpfr_log2, 1e-300, 1e300, true},
      {"Log2", Log2, mpfr_log2, 0.5, 2.0, false},  // glide ratios
  };
  constexpr int kSteps = 4000;
  for (const UnaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    double worst = 0.0, worstAt = 0.0;
    for (int i = 0; i <= kSteps; ++i) {
      const double t = static_cast<double>(i) / kSteps;
      const double x = c.geometric ? c.from * std::pow(c.to / c.from, t) : c.from + (c.to - c.from) * t;
      Real in(x, kDoubleBits), exact(kExactBits);
      c.exact(*exact, *in, MPFR_RNDN);
      const double ulps = UlpsFrom(c.engine(x), exact);
      if (ulps > worst) {
        worst = ulps;
        worstAt = x;
      }
    }
    EXPECT_LE(worst, kUlpBound) << "at " << worstAt;
  }
}

TEST(EngineMaths, ArcTangent2IsWithinAFewUlpsOfTheCorrectValue) {
  double worst = 0.0;
  for (int i = -100; i <= 100; ++i) {
    for (int j = -100; j <= 100; ++j) {
      const double y = i * 0.0274, x = j * 0.0422;
      Real yy(y, kDoubleBits), xx(x, kDoubleBits), exact(kExactBits);
      mpfr_atan2(*exact, *yy, *xx, MPFR_RNDN);
      worst = std::fmax(worst, UlpsFrom(ArcTangent2(y, x), exact));
    }
  }
  EXPECT_LE(worst, kUlpBound);
}

constexpr double kPi = 3.141592653589793, kHalfPi = 1.5707963267948966;  // π and π/2 rounded to double

struct ZeroCase {
  double y, x, expected;
};

TEST(EngineMaths, ArcTangent2GivesIeeeAnglesOfZeros) {
  const ZeroCase cases[] = {
      {0.0, 0.0, 0.0},    {-0.0, 0.0, -0.0},   {0.0, -0.0, kPi},     {-0.0, -0.0, -kPi},     {0.0, -1.0, kPi},
      {-0.0, -1.0, -kPi}, {1.0, 0.0, kHalfPi}, {1.0, -0.0, kHalfPi}, {-1.0, -0.0, -kHalfPi}, {-0.0, 2.0, -0.0},
  };
  for (const ZeroCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "y " << c.y << " x " << c.x);
    const double angle = ArcTangent2(c.y, c.x);
    EXPECT_EQ(angle, c.expected);
    EXPECT_EQ(std::signbit(angle), std::signbit(c.expected));
  }
}

}  // namespace
