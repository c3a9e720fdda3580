// The transform pair, the random generator and the wavetable generator, on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "wavetable/fft.h"
#include "wavetable/random.h"
#include "wavetable/wavetable_generator.h"

namespace {

constexpr int kN = 256;
constexpr int kLength = kN + 1;

TEST(Random, FirstValuesAfterSeedZero) {
  RandomState state;
  SeedRandom(state, 0);
  for (uint32_t expected : {13849u, 40303u, 62733u, 63231u, 17568u, 17466u}) {
    EXPECT_EQ(NextRandom(state), expected);
  }
  SeedRandom(state, 0);
  EXPECT_EQ(NextRandom(state), 13849u);  // reseeding starts the sequence again
}

// Inputs in [-1, 1] from a fixed generator of the test's own.
void FillRandom(float* re, float* im, unsigned seed) {
  std::srand(seed);
  for (int t = 0; t < kN; ++t) {
    re[t] = static_cast<float>(std::rand()) / RAND_MAX * 2.0f - 1.0f;
    im[t] = static_cast<float>(std::rand()) / RAND_MAX * 2.0f - 1.0f;
  }
}

TEST(Fft, MatchesADirectTransform) {
  for (unsigned seed : {1u, 2u, 3u}) {
    float re[kN], im[kN];
    FillRandom(re, im, seed);
    std::vector<double> xr(re, re + kN), xi(im, im + kN);
    Fft(re, im, kN);
    double worst = 0.0;
    for (int k = 0; k < kN; ++k) {
      double sr = 0.0, si = 0.0;
      for (int t = 0; t < kN; ++t) {
        const double a = -2.0 * std::numbers::pi * k * t / kN;
        sr += xr[t] * std::cos(a) - xi[t] * std::sin(a);
        si += xr[t] * std::sin(a) + xi[t] * std::cos(a);
      }
      worst = std::max({worst, std::fabs(re[k] - sr), std::fabs(im[k] - si)});
    }
    // Eight stages of float rounding on bins of magnitude up to about 30 (a float step there is
    // 1.9e-6), plus the twiddles' single-precision step: measured 2e-5.
    EXPECT_LT(worst, 1e-4) << "seed " << seed;
  }
}

TEST(Fft, UnitImpulseGivesOneInEveryBin) {
  float re[kN] = {1.0f}, im[kN] = {};
  Fft(re, im, kN);
  for (int k = 0; k < kN; ++k) {
    EXPECT_EQ(re[k], 1.0f) << k;
    EXPECT_EQ(im[k], 0.0f) << k;
  }
}

TEST(Fft, InverseReturnsTheInput) {
  float re[kN], im[kN];
  FillRandom(re, im, 9);
  const std::vector<float> xr(re, re + kN), xi(im, im + kN);
  Fft(re, im, kN);
  InverseFft(re, im, kN);
  for (int t = 0; t < kN; ++t) {
    // Sixteen stages of float rounding on values of magnitude 1 (a float step is 1.2e-7):
    // measured 1.9e-6.
    EXPECT_NEAR(re[t], xr[t], 4e-6) << t;
    EXPECT_NEAR(im[t], xi[t], 4e-6) << t;
  }
}

struct Table {
  int16_t v[kLength];
  Table(int waveform, int strength, int lowpassBins) { GenerateWavetable(v, waveform, strength, lowpassBins); }
  bool operator==(const Table& o) const { return std::memcmp(v, o.v, sizeof(v)) == 0; }
};

TEST(Wavetable, SawtoothWithoutPhaseMovesOrLowpass) {
  const Table t(0, 0, 129);
  EXPECT_EQ(t.v[0], -16384);
  EXPECT_EQ(t.v[1], -16255);
  EXPECT_EQ(t.v[2], -16127);
  EXPECT_EQ(t.v[128], 0);
  EXPECT_EQ(t.v[255], 16255);
  EXPECT_EQ(t.v[256], 16383);  // continues the ramp across the jump
  for (int i = 1; i < kN; ++i) {
    // The ideal ramp, within the transform's rounding and the truncation towards zero.
    EXPECT_LE(std::abs(t.v[i] - (i - 128) * 128), 1) << i;
  }
}

TEST(Wavetable, LowpassOneGivesASineLikeTableThatWraps) {
  const Table t(0, 0, 2);
  EXPECT_EQ(t.v[256], t.v[0]);
  // Nearly all the energy around the mean lies in the fundamental.
  double mean = 0.0;
  for (int i = 0; i < kN; ++i) mean += t.v[i] / double(kN);
  double total = 0.0, c = 0.0, s = 0.0;
  for (int i = 0; i < kN; ++i) {
    const double x = t.v[i] - mean;
    total += x * x;
    c += x * std::cos(2.0 * std::numbers::pi * i / kN);
    s += x * std::sin(2.0 * std::numbers::pi * i / kN);
  }
  const double fundamental = 2.0 * (c * c + s * s) / kN;
  EXPECT_GT(fundamental / total, 0.99999);
}

TEST(Wavetable, NeighbouringPulsesShareAWidthAndDifferInPhases) {
  EXPECT_EQ(Table(130, 0, 129), Table(131, 0, 129));
  EXPECT_FALSE(Table(130, 1, 129) == Table(131, 1, 129));
  EXPECT_FALSE(Table(130, 128, 129) == Table(131, 128, 129));
  EXPECT_FALSE(Table(129, 0, 129) == Table(130, 0, 129));  // the next width
  EXPECT_EQ(Table(0, 0, 40), Table(128, 0, 40));           // one sawtooth, phases untouched
}

TEST(Wavetable, PeaksAtFullScaleAndGuardFollowsItsRule) {
  for (int waveform : {0, 1, 77, 128, 129, 131, 200, 254}) {
    for (int strength : {0, 1, 64, 128}) {
      for (int bins : {2, 3, 17, 65, 129}) {
        SCOPED_TRACE(testing::Message() << waveform << " " << strength << " " << bins);
        const Table t(waveform, strength, bins);
        int peak = 0;
        for (int i = 0; i < kN; ++i) peak = std::max(peak, std::abs(int(t.v[i])));
        EXPECT_TRUE(peak == 16384 || peak == 16383) << peak;
        const int16_t guard =
            std::abs(t.v[255] - t.v[0]) < 4000 ? t.v[0] : static_cast<int16_t>(2 * t.v[255] - t.v[254]);
        EXPECT_EQ(t.v[256], guard);
      }
    }
  }
}

TEST(Wavetable, SameInputsGiveTheSameTableWhateverRanBefore) {
  const Table first(77, 100, 40);
  for (int w = 0; w < 255; w += 17) Table(w, 128, 129);
  EXPECT_EQ(Table(77, 100, 40), first);
}

TEST(Wavetable, TwoThreadsGenerateIndependently) {
  const Table a(5, 128, 129), b(250, 90, 20);
  bool same[2] = {true, true};
  auto run = [&](int which) {
    for (int i = 0; i < 50; ++i) {
      same[which] = same[which] && (which == 0 ? Table(5, 128, 129) == a : Table(250, 90, 20) == b);
    }
  };
  std::thread other(run, 1);
  run(0);
  other.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
}

}  // namespace
