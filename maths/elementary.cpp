#include "maths/elementary.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// π/2 in three parts of 33, 33 and 53 bits, so that k·P1 and k·P2 are exact for |k| < 2^20.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kTwoPi = 0x1.921fb54442d18p+2;
constexpr double kAccurateAngle = 0x1p20;

// Each constant rounded to double, and the rest that rounding left.
constexpr double kQuarterPi = 0x1.921fb54442d18p-1, kQuarterPiRest = 0x1.1a62633145c07p-55;
constexpr double kHalfPi = 0x1.921fb54442d18p+0, kHalfPiRest = 0x1.1a62633145c07p-54;
constexpr double kPi = 0x1.921fb54442d18p+1, kPiRest = 0x1.1a62633145c07p-53;
constexpr double kLn2 = 0x1.62e42fefa39efp-1, kLn2Rest = 0x1.abc9e3b39803fp-56;
constexpr double kInvLn2 = 0x1.71547652b82fep+0, kInvLn2Rest = 0x1.777d0ffda0d24p-56;
constexpr double kTanEighthPi = 0.41421356237309503;  // √2 − 1
constexpr double kSqrtTwo = 1.4142135623730951;

// The Taylor series, long enough that the first term left out is below 2^-64 of the result on
// each function's reduced interval; coefficients from the highest power down. The compiler rounds
// each quotient exactly.
constexpr double kSineTerms[] = {1.0 / 355687428096000, -1.0 / 1307674368000, 1.0 / 6227020800, -1.0 / 39916800,
                                 1.0 / 362880,          -1.0 / 5040,          1.0 / 120,        -1.0 / 6};
constexpr double kCosineTerms[] = {-1.0 / 6402373705728000,
                                   1.0 / 20922789888000,
                                   -1.0 / 87178291200,
                                   1.0 / 479001600,
                                   -1.0 / 3628800,
                                   1.0 / 40320,
                                   -1.0 / 720,
                                   1.0 / 24,
                                   -1.0 / 2};
constexpr double kArcTangentTerms[] = {-1.0 / 19, 1.0 / 17, -1.0 / 15, 1.0 / 13, -1.0 / 11,
                                       1.0 / 9,   -1.0 / 7, 1.0 / 5,   -1.0 / 3};
constexpr double kExpTerms[] = {
    1.0 / 87178291200, 1.0 / 6227020800, 1.0 / 479001600, 1.0 / 39916800, 1.0 / 3628800, 1.0 / 362880, 1.0 / 40320,
    1.0 / 5040,        1.0 / 720,        1.0 / 120,       1.0 / 24,       1.0 / 6,       1.0 / 2};
constexpr double kLogTerms[] = {1.0 / 25, 1.0 / 23, 1.0 / 21, 1.0 / 19, 1.0 / 17, 1.0 / 15,
                                1.0 / 13, 1.0 / 11, 1.0 / 9,  1.0 / 7,  1.0 / 5,  1.0 / 3};

template <size_t kCount>
double Horner(const double (&terms)[kCount], double z) {
  double p = terms[0];
  for (size_t i = 1; i < kCount; ++i) {
    p = terms[i] + z * p;
  }
  return p;
}

double SineSeries(double r) {  // |r| ≤ π/4
  const double z = r * r;
  return r + r * z * Horner(kSineTerms, z);
}

double CosineSeries(double r) {  // |r| ≤ π/4
  const double z = r * r;
  return 1.0 + z * Horner(kCosineTerms, z);
}

double ArcTangentSeries(double t) {  // |t| ≤ tan(π/32)
  const double z = t * t;
  return t + t * z * Horner(kArcTangentTerms, z);
}

double ExpSeriesMinus1(double u) {  // e^u − 1, |u| ≤ ln 2 / 2
  return u + u * u * Horner(kExpTerms, u);
}

double LogSeries(double s) {  // ln((1 + s) / (1 − s)), |s| ≤ 3 − 2√2
  const double z = s * s;
  return 2.0 * s + 2.0 * s * z * Horner(kLogTerms, z);
}

// The angle of a ratio 0 ≤ a ≤ 1. Above tan(π/8) it is π/4 plus the angle of (a − 1)/(a + 1);
// two halvings, atan t = 2 atan(t / (1 + √(1 + t²))), bring the rest within tan(π/32).
double ArcTangentOfRatio(double a) {
  double t = a;
  double base = 0.0;
  double baseRest = 0.0;
  if (a > kTanEighthPi) {
    t = (a - 1.0) / (a + 1.0);
    base = kQuarterPi;
    baseRest = kQuarterPiRest;
  }
  for (int halving = 0; halving < 2; ++halving) {
    t = t / (1.0 + std::sqrt(1.0 + t * t));
  }
  return base + (4.0 * ArcTangentSeries(t) + baseRest);
}

// 2^k, exact, for −1022 ≤ k ≤ 1023: built from its bits, as no arithmetic rounds it.
double PowerOfTwo(int k) {
  const uint64_t bits = static_cast<uint64_t>(k + 1023) << 52;
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// v · 2^k for 1/2 ≤ v < 2 and −1081 ≤ k ≤ 1024: exact wherever the result is normal.
double Scale(double v, int k) {
  if (k > 1023) {
    return v * 2.0 * PowerOfTwo(k - 1);
  }
  if (k < -1022) {
    return v * PowerOfTwo(k + 64) * PowerOfTwo(-64);
  }
  return v * PowerOfTwo(k);
}

// The nearest integer of a value well within int range.
int Nearest(double x) { return static_cast<int>(x < 0.0 ? x - 0.5 : x + 0.5); }

}  // namespace

SineCosine SineAndCosine(double x) {
  if (!(std::fabs(x) <= kAccurateAngle)) {
    if (!std::isfinite(x)) {
      return {0.0, 1.0};  // defined, where no angle is: the engine forms none
    }
    x = std::fmod(x, kTwoPi);  // exact: the remainder is representable
  }
  const double q = x * kTwoOverPi;
  const int64_t k = static_cast<int64_t>(q < 0.0 ? q - 0.5 : q + 0.5);
  const double kd = static_cast<double>(k);
  // x − k·P1 is exact (the two are within a factor of two), and so are both products.
  const double r = ((x - kd * kHalfPi1) - kd * kHalfPi2) - kd * kHalfPi3;
  const double s = SineSeries(r);
  const double c = CosineSeries(r);
  switch (k & 3) {  // the quarter turn, also for negative k
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
  }
}

double Cosine(double x) { return SineAndCosine(x).cosine; }

double ArcTangent2(double y, double x) {
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const bool left = std::signbit(x);
  double angle = left ? kPi : 0.0;  // two zeros: their signs decide
  if (ay <= ax) {
    if (ax != 0.0) {
      const double a = ArcTangentOfRatio(ay / ax);
      angle = left ? (kPi - a) + kPiRest : a;
    }
  } else {
    // Steeper than the diagonal: the angle from the y axis, one rounding from the result.
    const double a = ArcTangentOfRatio(ax / ay);
    angle = left ? (kHalfPi + a) + kHalfPiRest : (kHalfPi - a) + kHalfPiRest;
  }
  return std::signbit(y) ? -angle : angle;
}

double Exp2(double x) {
  if (!(x < 1024.0)) {
    return x != x ? x : std::numeric_limits<double>::infinity();
  }
  if (x < -1080.0) {
    return 0.0;
  }
  const int k = Nearest(x);
  const double f = x - k;  // exact, |f| ≤ 1/2
  return Scale(1.0 + ExpSeriesMinus1(f * kLn2 + f * kLn2Rest), k);
}

double Exp2Minus1(double x) {
  if (x == 0.0) {
    return x;  // keeps the sign of a zero, which u + u·u·p would turn positive
  }
  if (std::fabs(x) <= 0.5) {
    return ExpSeriesMinus1(x * kLn2 + x * kLn2Rest);
  }
  return Exp2(x) - 1.0;
}

double Log2(double x) {
  if (!(x > 0.0)) {
    return x == 0.0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  }
  if (x == std::numeric_limits<double>::infinity()) {
    return x;
  }
  int exponent = 0;
  if (x < std::numeric_limits<double>::min()) {
    x = x * 0x1p54;  // a subnormal, made normal
    exponent = -54;
  }
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof(bits));
  exponent += static_cast<int>(bits >> 52) - 1023;
  bits = (bits & 0x000fffffffffffffull) | (uint64_t{1023} << 52);
  double m;  // 1 ≤ m < 2
  std::memcpy(&m, &bits, sizeof(m));
  if (m > kSqrtTwo) {
    m = m * 0.5;
    exponent += 1;
  }
  const double lnM = LogSeries((m - 1.0) / (m + 1.0));  // m − 1 is exact
  return static_cast<double>(exponent) + (lnM * kInvLn2 + lnM * kInvLn2Rest);
}
