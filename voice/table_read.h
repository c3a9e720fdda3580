// The two-stage wavetable read, one sample at a time and four at a time. Both forms give the same
// integers for every table, multiplier and phase: the four-sample form only regroups exact integer
// arithmetic into SSE2 lanes (part of every x86-64 processor).
#pragma once

#include <cstdint>
#include <cstring>

#include "voice/vector_kernels.h"
#include "wavetable/wavetable_generator.h"

#if MORVENDA_VECTOR_KERNELS
#include <emmintrin.h>
#endif

// Linear interpolation between neighbouring elements with a 15-bit fraction taken from the bits
// below the element index; element 256 is the guard that closes or continues the cycle.
inline int16_t Lookup(const int16_t* table, uint32_t phase) {
  const uint32_t index = phase >> 24;
  const int32_t fraction = static_cast<int32_t>((phase >> 9) & 0x7FFF);
  const int32_t a = table[index];
  const int32_t b = table[index + 1];
  // The product stays within int32 (|b - a| < 2^16, fraction < 2^15); the shift floors.
  return static_cast<int16_t>(a + (((b - a) * fraction) >> 15));
}

// The two-stage read: the wave's own value, times the Shape multiplier, is the second phase.
// Centred by 2^31 and wrapped modulo 2^32, in unsigned arithmetic.
inline uint32_t SecondPhase(const int16_t* table, int32_t multiplier, uint32_t phase) {
  return static_cast<uint32_t>(static_cast<int32_t>(Lookup(table, phase))) * static_cast<uint32_t>(multiplier) -
         0x80000000u;
}
inline int16_t Read(const int16_t* table, int32_t multiplier, uint32_t phase) {
  return Lookup(table, SecondPhase(table, multiplier, phase));
}

// The cycle as a voice reads it at a Shape multiplier, one value per element of the table: value i
// at phase i << 24, so the guard's phase wraps to the cycle's start, as a voice's phase does. For
// the pictures of a sound (the instrument's window, the web page), not for the audio path.
inline void ReadCycle(const int16_t* table, int32_t multiplier, int16_t* cycle) {
  for (int i = 0; i < kTableLength; ++i) {
    cycle[i] = Read(table, multiplier, static_cast<uint32_t>(i) << 24);
  }
}

#if MORVENDA_VECTOR_KERNELS

// The pairs (table[i], table[i + 1]) at four indices, one 32-bit load each (little-endian: the
// first element in the low half). The indices leave the vector through two 64-bit moves.
inline __m128i LoadPairs4(const int16_t* table, __m128i index) {
  const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(index));
  const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
  const auto pair = [table](uint64_t i) {
    int32_t value;
    std::memcpy(&value, table + static_cast<uint32_t>(i), sizeof(value));
    return _mm_cvtsi32_si128(value);
  };
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(low), pair(low >> 32)),
                            _mm_unpacklo_epi32(pair(high), pair(high >> 32)));
}

// Lookup at four phases. With the pair (a, b) and the fraction f, the multiply-add of the pair
// with (32767 − f, f) plus that with (1, 0), that is a, gives a × 32768 + (b − a) × f, exact in
// 32 bits for 16-bit elements; its arithmetic shift by 15 is the scalar a + ((b − a) × f >> 15).
// The result lies between a and b, so the scalar form's conversion to int16 changes nothing.
inline __m128i Lookup4(const int16_t* table, __m128i phase) {
  const __m128i fraction = _mm_and_si128(_mm_srli_epi32(phase, 9), _mm_set1_epi32(0x7FFF));
  // 32767 − f is 32767 xor f for f below 2^15.
  const __m128i weights =
      _mm_or_si128(_mm_slli_epi32(fraction, 16), _mm_xor_si128(fraction, _mm_set1_epi32(0x7FFF)));
  const __m128i pairs = LoadPairs4(table, _mm_srli_epi32(phase, 24));
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_madd_epi16(pairs, _mm_set1_epi32(1)));
  return _mm_srai_epi32(sum, 15);
}

// The low 32 bits of x × multiplier for x within 16 bits, as the scalar form's unsigned product
// keeps them. The multiplier is split once into an odd part within 16 bits and a power of two
// (every Shape multiplier is a byte value times 4096), so that one multiply-add and one shift
// form the product; other multipliers take the general 32-bit product.
class Multiplier4 {
 public:
  explicit Multiplier4(int32_t multiplier) : whole_(_mm_set1_epi32(multiplier)) {
    const uint32_t bits = static_cast<uint32_t>(multiplier);
    const int shift = bits != 0 ? __builtin_ctz(bits) : 0;
    const int32_t part = static_cast<int32_t>(bits >> shift);
    split_ = part >= -0x8000 && part <= 0x7FFF;
    part_ = _mm_set1_epi32(part & 0xFFFF);  // the 16-bit part in the low half of each lane
    shift_ = _mm_cvtsi32_si128(shift);
  }

  __m128i operator()(__m128i x) const {
    if (split_) {
      return _mm_sll_epi32(_mm_madd_epi16(x, part_), shift_);
    }
    const __m128i even = _mm_mul_epu32(x, whole_);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), whole_);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }

 private:
  __m128i whole_;
  __m128i part_;
  __m128i shift_;
  bool split_;
};

// The second phase from the first lookup's values, and from four first phases: the first stage
// of Read.
inline __m128i SecondPhaseFrom4(const Multiplier4& multiply, __m128i first) {
  // Subtracting 2^31 modulo 2^32 flips the top bit.
  return _mm_xor_si128(multiply(first), _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
}
inline __m128i SecondPhase4(const int16_t* table, const Multiplier4& multiply, __m128i phase) {
  return SecondPhaseFrom4(multiply, Lookup4(table, phase));
}

#endif
