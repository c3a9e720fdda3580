// The output filter's block loop against its two units run one sample at a time: every output,
// every peak and both units' state bit for bit, over random blocks of every length a machine
// renders, with inputs that reach the blocker's flush, subnormal numbers and both signed zeros.
#include "output/output_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "machine/constants.h"
#include "tests/bit_cast.h"

namespace {

// What a block's internal samples hold.
enum class Input { kAudio, kTiny, kZeros, kConstant, kMixed, kInfinite };

// The per-sample form: the decimator, then the blocker, and the running peak of the magnitudes
// (a NaN counts as nothing). It also counts the outputs the flush changed.
struct Reference {
  Decimator decimator;
  DcBlocker blocker;
  float lastIn = 0.0f, lastOut = 0.0f;
  int flushed = 0;

  void Reset() {
    decimator.Reset();
    blocker.Reset();
    lastIn = lastOut = 0.0f;
  }
  float Process(const float* in, float* out, int size) {
    float peak = 0.0f;
    for (int k = 0; k < size; ++k) {
      const float y = decimator.Process(in[2 * k], in[2 * k + 1]);
      const float z = blocker.Process(y);
      const float unflushed = (y - lastIn) + blocker.Coefficient() * lastOut;
      flushed += BitCast<uint32_t>(unflushed) != BitCast<uint32_t>(z) ? 1 : 0;
      lastIn = y;
      lastOut = z;
      out[k] = z;
      const float magnitude = std::fabs(z);
      peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
  }
};

// The units' state bit for bit: −0 and +0 differ here, as they do not for operator==.
template <typename Unit>
bool SameBits(const Unit& a, const Unit& b) {
  return std::memcmp(&a, &b, sizeof(Unit)) == 0;
}

bool SameFloat(float a, float b) {
  return BitCast<uint32_t>(a) == BitCast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

class Inputs {
 public:
  explicit Inputs(uint32_t seed) : random_(seed) {}

  float Next(Input kind) {
    switch (kind) {
      case Input::kAudio: return Uniform(-600000.0f, 600000.0f);
      case Input::kTiny: {
        // Sign, an exponent field of 0 to 2 (zeros, subnormals, the smallest normals), any mantissa.
        const uint32_t bits = (random_() & 0x807FFFFFu) | ((random_() % 3u) << 23);
        return BitCast<float>(bits);
      }
      case Input::kZeros: return random_() & 1u ? -0.0f : 0.0f;
      case Input::kConstant: return constant_;
      case Input::kMixed: return Next(static_cast<Input>(random_() % 4u));
      case Input::kInfinite: {
        constexpr std::array<float, 4> kSpecial = {std::numeric_limits<float>::infinity(),
                                                   -std::numeric_limits<float>::infinity(),
                                                   std::numeric_limits<float>::quiet_NaN(), 1.0f};
        return kSpecial[random_() % kSpecial.size()];
      }
    }
    return 0.0f;
  }
  // A new value for the constant runs: a voice read that does not move.
  void NewConstant() { constant_ = random_() % 4u == 0 ? 0.0f : Uniform(-40000.0f, 40000.0f); }
  uint32_t Below(uint32_t n) { return random_() % n; }

 private:
  float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }

  std::mt19937 random_;
  float constant_ = 0.0f;
};

// Runs of blocks of one kind of input, each run with its own block lengths, compared block by
// block; returns how many outputs the flush changed. A NaN in the state shows in the outputs that
// follow, so the state is compared only where it stays finite.
int CompareRuns(Inputs& inputs, const std::vector<Input>& kinds, const std::vector<int32_t>& rates, int runs,
                bool finite = true) {
  OutputFilter filter;
  Reference reference;
  filter.Reset();
  reference.Reset();
  float in[kBlockInternal];
  float out[kBlockOutput], expected[kBlockOutput];
  for (int run = 0; run < runs; ++run) {
    const int32_t rate = rates[inputs.Below(static_cast<uint32_t>(rates.size()))];
    filter.SetRate(rate);
    reference.blocker.SetRate(rate);
    const Input kind = kinds[inputs.Below(static_cast<uint32_t>(kinds.size()))];
    inputs.NewConstant();
    const int blocks = 1 + static_cast<int>(inputs.Below(40));
    for (int block = 0; block < blocks; ++block) {
      // Every length a block can have, 0 and kBlockOutput included.
      const int size = (run * 7 + block) % (kBlockOutput + 1);
      for (int i = 0; i < 2 * size; ++i) {
        in[i] = inputs.Next(kind);
      }
      for (int i = 0; i < kBlockOutput; ++i) {
        out[i] = expected[i] = 12345.0f;  // what lies beyond size stays as it was
      }
      SCOPED_TRACE(testing::Message() << "run " << run << " input " << static_cast<int>(kind) << " rate " << rate
                                      << " block " << block << " size " << size);
      const float peak = filter.Process(in, out, size);
      const float expectedPeak = reference.Process(in, expected, size);
      for (int k = 0; k < kBlockOutput; ++k) {
        if (!SameFloat(out[k], expected[k])) {
          ADD_FAILURE() << "sample " << k << ": " << out[k] << " instead of " << expected[k];
          return reference.flushed;
        }
      }
      const bool sameState =
          SameBits(filter.Blocker(), reference.blocker) && SameBits(filter.Decimation(), reference.decimator);
      if (!SameFloat(peak, expectedPeak) || (finite && !sameState)) {
        ADD_FAILURE() << "peak " << peak << " instead of " << expectedPeak << ", or the filter state differs";
        return reference.flushed;
      }
    }
  }
  return reference.flushed;
}

TEST(OutputFilter, EqualsTheUnitsSampleBySampleOverRandomBlocks) {
  Inputs inputs(17);
  // 1000 Hz, the lowest rate, brings the blocker down to the flush within a run of blocks.
  const int flushed =
      CompareRuns(inputs, {Input::kAudio, Input::kTiny, Input::kZeros, Input::kConstant, Input::kMixed},
                  {1000, 22050, 44100, 96000}, 3000);
  EXPECT_GT(flushed, 100);  // the flush was met, and the runs crossed it
}

TEST(OutputFilter, InfinitiesAndNaNsPassAsTheUnitsPassThem) {
  Inputs inputs(23);
  CompareRuns(inputs, {Input::kInfinite, Input::kMixed, Input::kAudio}, {44100}, 200, false);
}

TEST(OutputFilter, WritesNoSubnormalAndNoNegativeZero) {
  Inputs inputs(29);
  OutputFilter filter;
  filter.Reset();
  filter.SetRate(1000);
  float in[kBlockInternal], out[kBlockOutput];
  for (int block = 0; block < 4000; ++block) {
    const Input kind = block % 100 < 20 ? Input::kMixed : Input::kConstant;
    if (block % 100 == 0) {
      inputs.NewConstant();
    }
    for (float& x : in) {
      x = inputs.Next(kind);
    }
    filter.Process(in, out, kBlockOutput);
    for (const float z : out) {
      ASSERT_TRUE(std::fabs(z) >= std::numeric_limits<float>::min() || BitCast<uint32_t>(z) == 0u)
          << "block " << block << ": " << z;
    }
  }
}

}  // namespace
