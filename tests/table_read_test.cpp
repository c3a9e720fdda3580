// The four-sample table read against the one-sample form it must equal bit for bit, over whole
// 16-bit tables (extremes included), every Shape multiplier a host can send and other multipliers;
// and the 64-sample AVX-512 read, with its levels, blends and sums, against the same sample steps.
#include "voice/table_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "tests/bit_cast.h"
#include "voice/wide_read.h"

#if MORVENDA_VECTOR_KERNELS
namespace {

TEST(TableRead, FourSampleFormEqualsTheScalarRead) {
  std::mt19937 random(7);
  int32_t multipliers[256 + 6] = {1, -1, 0x7FFFFFFF, INT32_MIN, 4096 * 255 + 1, -4096 * 3};
  for (int shape = 0; shape < 256; ++shape) {
    multipliers[6 + shape] = shape * 4096;
  }
  for (int round = 0; round < 8; ++round) {
    int16_t table[257];
    for (int16_t& v : table) {
      // The first rounds hold the extremes of the 16-bit range, the later ones any value.
      v = round < 2 ? (random() & 1 ? INT16_MAX : INT16_MIN) : static_cast<int16_t>(random());
    }
    for (int32_t multiplier : multipliers) {
      SCOPED_TRACE(testing::Message() << "round " << round << " multiplier " << multiplier);
      const Multiplier4 multiply(multiplier);
      for (int k = 0; k < 64; ++k) {
        alignas(16) uint32_t phases[4];
        for (uint32_t& p : phases) {
          p = static_cast<uint32_t>(random());
        }
        if (k == 0) {
          phases[0] = 0;
          phases[1] = 0xFFFFFFFFu;  // the guard element with the largest fraction
        }
        alignas(16) uint32_t second[4];
        alignas(16) int32_t value[4];
        const __m128i phase = _mm_load_si128(reinterpret_cast<const __m128i*>(phases));
        _mm_store_si128(reinterpret_cast<__m128i*>(second), SecondPhase4(table, multiply, phase));
        _mm_store_si128(reinterpret_cast<__m128i*>(value), Lookup4(table, phase));
        for (int j = 0; j < 4; ++j) {
          ASSERT_EQ(value[j], Lookup(table, phases[j])) << "phase " << phases[j];
          ASSERT_EQ(second[j], SecondPhase(table, multiplier, phases[j])) << "phase " << phases[j];
        }
      }
    }
  }
}

// One sample as the scalar loop of the voice forms it.
float ScalarSample(const WideStretch& s, uint32_t phase, int i) {
  const float level = s.held ? s.levels[0] : s.levels[i];
  float x = static_cast<float>(Read(s.table, s.shape, phase)) * level;
  if (s.blend == ReadBlend::kTwoSides) {
    const float xs = static_cast<float>(Read(s.secondTable, s.secondShape, phase)) * level;
    x = x + s.weights[i] * (xs - x);
  } else if (s.blend == ReadBlend::kIdenticalSides) {
    x = x + 0.0f;
  }
  return s.accumulate ? s.out[i] + x : x;
}

TEST(TableRead, SixtyFourSampleFormEqualsTheScalarRead) {
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
      !__builtin_cpu_supports("avx512vbmi")) {
    GTEST_SKIP() << "the processor has no AVX-512 with byte permutes";
  }
  constexpr int kBlock = 64;
  std::mt19937 random(11);
  const auto anyFloat = [&random] { return static_cast<float>(static_cast<int32_t>(random())) * 0x1p-31f; };
  const int32_t multipliers[] = {0, 4096, 32 * 4096, 255 * 4096, 1, -1, 0x7FFFFFFF, INT32_MIN, 4096 * 255 + 1};
  const ReadBlend blends[] = {ReadBlend::kNone, ReadBlend::kTwoSides, ReadBlend::kIdenticalSides};
  for (int round = 0; round < 6; ++round) {
    int16_t tables[2][257];
    for (auto& table : tables) {
      for (int16_t& v : table) {
        v = round < 2 ? (random() & 1 ? INT16_MAX : INT16_MIN) : static_cast<int16_t>(random());
      }
    }
    TablePlanes planes[2];
    BuildPlanesAvx512(tables[0], planes[0]);
    BuildPlanesAvx512(tables[1], planes[1]);
    for (const int32_t multiplier : multipliers) {
      for (const ReadBlend blend : blends) {
        for (int variant = 0; variant < 8; ++variant) {
          SCOPED_TRACE(testing::Message() << "round " << round << " multiplier " << multiplier << " blend "
                                          << static_cast<int>(blend) << " variant " << variant);
          const bool given = (variant & 1) != 0;
          const bool held = (variant & 2) != 0;
          const bool sameTable = (variant & 4) != 0;
          uint32_t phases[kBlock];
          float levels[kBlock], weights[kBlock], out[kBlock], expected[kBlock];
          const uint32_t start = round == 0 ? 0xFFFFFF00u : static_cast<uint32_t>(random());
          const uint32_t increment = static_cast<uint32_t>(random());
          for (int i = 0; i < kBlock; ++i) {
            phases[i] = given ? static_cast<uint32_t>(random()) : start + static_cast<uint32_t>(i) * increment;
            levels[i] = anyFloat();
            weights[i] = anyFloat();
            out[i] = expected[i] = anyFloat();
          }
          WideStretch s = {out,
                           levels,
                           held,
                           weights,
                           blend,
                           variant < 4,
                           tables[0],
                           multiplier,
                           tables[sameTable ? 0 : 1],
                           multiplier ^ 0x5000,
                           &planes[0],
                           &planes[sameTable ? 0 : 1]};
          for (int i = 0; i < kBlock; ++i) {
            WideStretch one = s;
            one.out = expected;
            expected[i] = ScalarSample(one, phases[i], i);
          }
          uint32_t second[kBlock], secondOther[kBlock];
          const ReadPhases ramp = {given ? phases : nullptr, start, increment};
          ASSERT_EQ(ReadWideAvx512(s, ramp, 0, kBlock, second, secondOther), kBlock);
          for (int i = 0; i < kBlock; ++i) {
            ASSERT_EQ(BitCast<uint32_t>(out[i]), BitCast<uint32_t>(expected[i])) << "sample " << i;
          }
        }
      }
    }
  }
}

}  // namespace
#endif
