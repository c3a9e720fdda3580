// The four-sample table read against the one-sample form it must equal bit for bit, over whole
// 16-bit tables (extremes included), every Shape multiplier a host can send and other multipliers.
#include "voice/table_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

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

}  // namespace
#endif
