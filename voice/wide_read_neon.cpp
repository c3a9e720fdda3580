// The wide read with NEON, four samples to a register, for every aarch64 processor (NEON is part
// of the architecture). The integer steps are Lookup's own, lane by lane: NEON has no multiply-add
// of 16-bit pairs into 32 bits, but a 32-bit multiply whose low half is exact, so each pair is
// split into its two elements and a + ((b − a) × f >> 15) is formed as the scalar form forms it.
// The float multiplies and adds stay separate instructions (-ffp-contract=off; no vfmaq or vmlaq).
#include "voice/wide_read.h"

#if MORVENDA_NEON_KERNELS
#include <arm_neon.h>

#include <cstring>

#include "voice/wide_read_steps.h"

namespace {

// The pairs (table[i], table[i + 1]) at the four indices phase >> 24, one 32-bit load each
// (little-endian: the first element in the low half).
MORVENDA_WIDE_INLINE int32x4_t LoadPairs4(const int16_t* table, uint32x4_t phase) {
  const uint32x4_t index = vshrq_n_u32(phase, 24);
  const auto pair = [table](uint32_t i) MORVENDA_WIDE_INLINE_LAMBDA {
    int32_t value;
    std::memcpy(&value, table + i, sizeof(value));
    return value;
  };
  int32x4_t pairs = vdupq_n_s32(pair(vgetq_lane_u32(index, 0)));
  pairs = vsetq_lane_s32(pair(vgetq_lane_u32(index, 1)), pairs, 1);
  pairs = vsetq_lane_s32(pair(vgetq_lane_u32(index, 2)), pairs, 2);
  return vsetq_lane_s32(pair(vgetq_lane_u32(index, 3)), pairs, 3);
}

// Lookup at four phases: the low element a and the high one b of each pair, sign-extended, and
// a + ((b − a) × f >> 15) with an arithmetic shift; the product stays within int32 as in Lookup.
MORVENDA_WIDE_INLINE uint32x4_t Lookup4(const int16_t* table, uint32x4_t phase) {
  const int32x4_t pairs = LoadPairs4(table, phase);
  const int32x4_t a = vshrq_n_s32(vshlq_n_s32(pairs, 16), 16);
  const int32x4_t b = vshrq_n_s32(pairs, 16);
  const int32x4_t fraction = vreinterpretq_s32_u32(vandq_u32(vshrq_n_u32(phase, 9), vdupq_n_u32(0x7FFF)));
  const int32x4_t step = vshrq_n_s32(vmulq_s32(vsubq_s32(b, a), fraction), 15);
  return vreinterpretq_u32_s32(vaddq_s32(a, step));
}

struct Neon {
  using I = uint32x4_t;
  using F = float32x4_t;
  using Source = const int16_t*;
  static constexpr int kLanes = 4;
  MORVENDA_WIDE_INLINE static Source Primary(const WideStretch& s) { return s.table; }
  MORVENDA_WIDE_INLINE static Source Secondary(const WideStretch& s) { return s.secondTable; }
  MORVENDA_WIDE_INLINE static I Set(int32_t x) { return vdupq_n_u32(static_cast<uint32_t>(x)); }
  MORVENDA_WIDE_INLINE static I Lanes() {
    constexpr uint32_t kLaneNumbers[kLanes] = {0, 1, 2, 3};
    return vld1q_u32(kLaneNumbers);
  }
  MORVENDA_WIDE_INLINE static I Load(const uint32_t* p) { return vld1q_u32(p); }
  MORVENDA_WIDE_INLINE static void Store(uint32_t* p, I x) { vst1q_u32(p, x); }
  MORVENDA_WIDE_INLINE static I Xor(I a, I b) { return veorq_u32(a, b); }
  MORVENDA_WIDE_INLINE static I Add(I a, I b) { return vaddq_u32(a, b); }
  // The low 32 bits of the product, modulo 2^32 as the scalar form's unsigned product.
  MORVENDA_WIDE_INLINE static I MultiplyLow(I a, I b) { return vmulq_u32(a, b); }
  MORVENDA_WIDE_INLINE static I Lookup(Source table, I phase) { return Lookup4(table, phase); }
  MORVENDA_WIDE_INLINE static F SetFloat(float x) { return vdupq_n_f32(x); }
  MORVENDA_WIDE_INLINE static F LoadFloat(const float* p) { return vld1q_f32(p); }
  MORVENDA_WIDE_INLINE static void StoreFloat(float* p, F x) { vst1q_f32(p, x); }
  MORVENDA_WIDE_INLINE static F ToFloat(I x) { return vcvtq_f32_s32(vreinterpretq_s32_u32(x)); }
  MORVENDA_WIDE_INLINE static F Multiply(F a, F b) { return vmulq_f32(a, b); }
  MORVENDA_WIDE_INLINE static F AddFloat(F a, F b) { return vaddq_f32(a, b); }
  MORVENDA_WIDE_INLINE static F Subtract(F a, F b) { return vsubq_f32(a, b); }
};

}  // namespace

int ReadWideNeon(const WideStretch& s, const ReadPhases& phases, int begin, int end, uint32_t* second,
                 uint32_t* secondOther) {
  return ReadWide<Neon>(s, phases, begin, end, second, secondOther);
}

#endif
