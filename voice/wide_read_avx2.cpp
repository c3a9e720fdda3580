// The wide read with AVX2, eight samples to a register. This file alone is compiled with AVX2 (and
// no FMA); it is only called on processors that have it.
//
// AVX2 has no byte permute wide enough for the table's planes, and its gathers are slower than
// single loads, so the pairs are loaded one by one as in Lookup4. What this form gains is in the
// work around the loads: a whole block of every voice read in one pass, one multiply-add per
// lookup, the indices out of a register in one move (or never in one, for a ramp of phases), and
// the first stage run ahead of the second, so that the loads of both wait side by side.
#include "voice/wide_read.h"

#if MORVENDA_VECTOR_KERNELS
#include <immintrin.h>

#include <cstring>

#include "host/machine_contract.h"
#include "output/block.h"
#include "voice/decay_lanes.h"
#include "voice/wide_read_steps.h"

namespace {

struct Avx2Lanes {};  // this file's own copy of the decay lanes

// The eight table indices phase >> 24 of a register, the top bytes of its lanes, in one integer:
// lane k's index in byte k. One move takes them out of the vector.
MORVENDA_WIDE_INLINE uint64_t TopBytes(__m256i phase) {
  constexpr int8_t kNone = -1;  // a byte the shuffle clears
  const __m256i control = _mm256_setr_epi8(3, 7, 11, 15, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                                           kNone, kNone, kNone, kNone, 3, 7, 11, 15, kNone, kNone, kNone, kNone,
                                           kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone);
  const __m256i packed = _mm256_shuffle_epi8(phase, control);
  return static_cast<uint64_t>(
      _mm_cvtsi128_si64(_mm_unpacklo_epi32(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1))));
}

// The pairs (table[i], table[i + 1]) at those eight indices, one 32-bit load each, as LoadPairs4.
// Each half of the indices is taken apart on its own, so that the bytes come out with few shifts.
MORVENDA_WIDE_INLINE __m256i LoadPairs8(const int16_t* table, uint64_t indices) {
  const auto pair = [table](uint32_t i) MORVENDA_WIDE_INLINE_LAMBDA {
    int32_t value;
    std::memcpy(&value, table + i, sizeof(value));
    return _mm_cvtsi32_si128(value);
  };
  const auto four = [&pair](uint32_t bytes) MORVENDA_WIDE_INLINE_LAMBDA {
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(bytes & 0xFF), pair((bytes >> 8) & 0xFF)),
                              _mm_unpacklo_epi32(pair((bytes >> 16) & 0xFF), pair(bytes >> 24)));
  };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(four(static_cast<uint32_t>(indices))),
                                 four(static_cast<uint32_t>(indices >> 32)), 1);
}

// The multiply-add weights (f − 32768, −f) of a lookup at eight phases, f the 15 bits of phase
// below the index: both halves of a lane take the lane's bits 8..23 and drop bit 8, then the
// high half is negated and the low half's top bit set (f − 32768 as 16 bits, since f < 32768).
MORVENDA_WIDE_INLINE __m256i Weights(__m256i phase) {
  const __m256i middleBytes = _mm256_setr_epi8(1, 2, 1, 2, 5, 6, 5, 6, 9, 10, 9, 10, 13, 14, 13, 14, 1, 2, 1, 2, 5,
                                               6, 5, 6, 9, 10, 9, 10, 13, 14, 13, 14);
  const __m256i fraction = _mm256_srli_epi16(_mm256_shuffle_epi8(phase, middleBytes), 1);
  const __m256i signs = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0001u));  // +1 low, −1 high
  return _mm256_xor_si256(_mm256_sign_epi16(fraction, signs), _mm256_set1_epi32(0x8000));
}

// Lookup at eight phases with one multiply-add instead of LookupWide's two: with the weights
// (f − 32768, −f), both within 16 bits, the pair (a, b) gives −(a × 32768 + (b − a) × f) exactly
// (its size is at most 2^30), so its negation is LookupWide's sum.
MORVENDA_WIDE_INLINE __m256i LookupOneMultiply(__m256i pairs, __m256i phase) {
  const __m256i negated = _mm256_madd_epi16(pairs, Weights(phase));
  return _mm256_srai_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), negated), 15);
}
MORVENDA_WIDE_INLINE __m256i LookupOneMultiply(const int16_t* table, __m256i phase) {
  return LookupOneMultiply(LoadPairs8(table, TopBytes(phase)), phase);
}

// The pairs at the eight indices of a ramp of phases from at, formed in integer registers: the
// indices need not leave a vector.
MORVENDA_WIDE_INLINE __m256i LoadRampPairs8(const int16_t* table, uint32_t at, uint32_t increment) {
  const auto pair = [table](uint32_t phase) MORVENDA_WIDE_INLINE_LAMBDA {
    int32_t value;
    std::memcpy(&value, table + (phase >> 24), sizeof(value));
    return _mm_cvtsi32_si128(value);
  };
  const auto four = [&](uint32_t p) MORVENDA_WIDE_INLINE_LAMBDA {
    const uint32_t p1 = p + increment, p2 = p1 + increment, p3 = p2 + increment;  // modulo 2^32
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(p), pair(p1)), _mm_unpacklo_epi32(pair(p2), pair(p3)));
  };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(four(at)), four(at + 4 * increment), 1);
}

// The low 32 bits of value × multiplier for a value within 16 bits, as Multiplier4 forms them: for
// a multiplier that splits into an odd part within 16 bits and a power of two (every Shape
// multiplier), one multiply-add and one shift; else the general product.
class Multiplier8 {
 public:
  explicit Multiplier8(int32_t multiplier) : whole_(_mm256_set1_epi32(multiplier)) {
    const uint32_t bits = static_cast<uint32_t>(multiplier);
    const int shift = bits != 0 ? __builtin_ctz(bits) : 0;
    const int32_t part = static_cast<int32_t>(bits >> shift);
    split_ = part >= -0x8000 && part <= 0x7FFF;
    part_ = _mm256_set1_epi32(part & 0xFFFF);  // the 16-bit part in the low half of each lane
    shift_ = _mm_cvtsi32_si128(shift);
  }
  MORVENDA_WIDE_INLINE __m256i operator()(__m256i value) const {
    return split_ ? _mm256_sll_epi32(_mm256_madd_epi16(value, part_), shift_) : _mm256_mullo_epi32(value, whole_);
  }

 private:
  __m256i whole_;
  __m256i part_;
  __m128i shift_;
  bool split_;
};

struct Avx2 {
  using I = __m256i;
  using F = __m256;
  using Source = const int16_t*;
  static constexpr int kLanes = 8;
  MORVENDA_WIDE_INLINE static Source Primary(const WideStretch& s) { return s.table; }
  MORVENDA_WIDE_INLINE static Source Secondary(const WideStretch& s) { return s.secondTable; }
  MORVENDA_WIDE_INLINE static I Set(int32_t x) { return _mm256_set1_epi32(x); }
  MORVENDA_WIDE_INLINE static I Lanes() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  MORVENDA_WIDE_INLINE static I Load(const uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const I*>(p));
  }
  MORVENDA_WIDE_INLINE static void Store(uint32_t* p, I x) { _mm256_storeu_si256(reinterpret_cast<I*>(p), x); }
  MORVENDA_WIDE_INLINE static I And(I a, I b) { return _mm256_and_si256(a, b); }
  MORVENDA_WIDE_INLINE static I Or(I a, I b) { return _mm256_or_si256(a, b); }
  MORVENDA_WIDE_INLINE static I Xor(I a, I b) { return _mm256_xor_si256(a, b); }
  MORVENDA_WIDE_INLINE static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
  template <int kBits>
  MORVENDA_WIDE_INLINE static I ShiftRight(I x) {
    return _mm256_srli_epi32(x, kBits);
  }
  template <int kBits>
  MORVENDA_WIDE_INLINE static I ShiftLeft(I x) {
    return _mm256_slli_epi32(x, kBits);
  }
  template <int kBits>
  MORVENDA_WIDE_INLINE static I ShiftRightSigned(I x) {
    return _mm256_srai_epi32(x, kBits);
  }
  MORVENDA_WIDE_INLINE static I MultiplyAdd(I a, I b) { return _mm256_madd_epi16(a, b); }
  MORVENDA_WIDE_INLINE static I MultiplyLow(I a, I b) { return _mm256_mullo_epi32(a, b); }
  using Multiplier = Multiplier8;
  MORVENDA_WIDE_INLINE static I MultiplyLow(I value, const Multiplier& multiplier) { return multiplier(value); }
  MORVENDA_WIDE_INLINE static I Lookup(Source table, I phase) { return LookupOneMultiply(table, phase); }
  // The pairs at the eight indices i = phase >> 24.
  MORVENDA_WIDE_INLINE static I GatherPairs(Source table, I phase) { return LoadPairs8(table, TopBytes(phase)); }
  MORVENDA_WIDE_INLINE static F SetFloat(float x) { return _mm256_set1_ps(x); }
  MORVENDA_WIDE_INLINE static F LoadFloat(const float* p) { return _mm256_loadu_ps(p); }
  MORVENDA_WIDE_INLINE static void StoreFloat(float* p, F x) { _mm256_storeu_ps(p, x); }
  MORVENDA_WIDE_INLINE static F ToFloat(I x) { return _mm256_cvtepi32_ps(x); }
  MORVENDA_WIDE_INLINE static F Multiply(F a, F b) { return _mm256_mul_ps(a, b); }
  MORVENDA_WIDE_INLINE static F AddFloat(F a, F b) { return _mm256_add_ps(a, b); }
  MORVENDA_WIDE_INLINE static F Subtract(F a, F b) { return _mm256_sub_ps(a, b); }
};

}  // namespace

void ReadVoicesAvx2(const int16_t* table, int32_t shape, const WideVoice* voices, int count, bool firstWrites,
                    const DeferredDecays& decays, float* sum) {
  using V = Avx2;
  constexpr int kBlock = kBlockInternal;
  const Multiplier8 multiply(shape);
  // Both stages of one voice's block, unscaled, eight samples at a time. The first stage runs
  // two steps ahead: each step's second stage is written beside the first stage of the step after
  // the next, so that the processor finds independent chains of dependent loads side by side.
  const auto read = [&](const WideVoice& w, auto use) MORVENDA_WIDE_INLINE_LAMBDA {
    // start + i × increment modulo 2^32.
    const V::I ramp = V::Add(V::Set(static_cast<int32_t>(w.phases.start)),
                             V::MultiplyLow(V::Lanes(), V::Set(static_cast<int32_t>(w.phases.increment))));
    const V::I step = V::Set(static_cast<int32_t>(static_cast<uint32_t>(V::kLanes) * w.phases.increment));
    V::I phase = w.phases.given != nullptr ? V::Load(w.phases.given) : ramp;
    uint32_t at = w.phases.start;
    const uint32_t increment = w.phases.increment;
    const auto advance = [&](int i) MORVENDA_WIDE_INLINE_LAMBDA {
      phase = w.phases.given != nullptr ? V::Load(w.phases.given + i) : V::Add(phase, step);
      at += static_cast<uint32_t>(V::kLanes) * increment;
    };
    const auto secondPhase = [&]() MORVENDA_WIDE_INLINE_LAMBDA {
      const V::I pairs =
          w.phases.given != nullptr ? LoadPairs8(table, TopBytes(phase)) : LoadRampPairs8(table, at, increment);
      return V::Xor(multiply(LookupOneMultiply(pairs, phase)), V::Set(static_cast<int32_t>(0x80000000u)));
    };
    const auto value = [&](V::I second)
                           MORVENDA_WIDE_INLINE_LAMBDA { return V::ToFloat(LookupOneMultiply(table, second)); };
    V::I second = secondPhase();
    advance(V::kLanes);
    V::I secondNext = secondPhase();
    for (int i = 0; i + 2 * V::kLanes < kBlock; i += V::kLanes) {
      advance(i + 2 * V::kLanes);
      const V::I secondAfter = secondPhase();
      use(i, value(second));
      second = secondNext;
      secondNext = secondAfter;
    }
    use(kBlock - 2 * V::kLanes, value(second));
    use(kBlock - V::kLanes, value(secondNext));
  };
  const auto level = [](const WideVoice& w, int i) MORVENDA_WIDE_INLINE_LAMBDA {
    return w.held ? V::SetFloat(w.levels[0]) : V::LoadFloat(w.levels + i);
  };
  // The voices' samples scaled and added into sum in the voices' order, from voice 0's or +0.
  const auto add = [&](int v, int i, V::F x) MORVENDA_WIDE_INLINE_LAMBDA {
    const V::F scaled = V::Multiply(x, level(voices[v], i));
    if (v == 0) {
      V::StoreFloat(sum + i, firstWrites ? scaled : V::AddFloat(V::SetFloat(0.0f), scaled));
    } else {
      V::StoreFloat(sum + i, V::AddFloat(V::LoadFloat(sum + i), scaled));
    }
  };

  if (decays.count == 0) {
    for (int v = 0; v < count; ++v) {
      read(voices[v], [&](int i, V::F x) MORVENDA_WIDE_INLINE_LAMBDA { add(v, i, x); });
    }
    return;
  }

  // The decays' chain of dependent steps would stall the reads if it ran first: its steps go
  // between the voices' reads, whose values wait here until the levels are formed.
  DecayLanes<Avx2Lanes> decay;
  decay.Start(decays.envelopes, decays.levels, decays.count, kBlock, decays.coefficient);
  const int stepsPerVoice = (kBlock / kDecayLanes + count - 1) / count;
  alignas(32) float values[kMaxTracks][kBlock];
  for (int v = 0; v < count; ++v) {
    read(voices[v], [&](int i, V::F x) MORVENDA_WIDE_INLINE_LAMBDA { V::StoreFloat(values[v] + i, x); });
    for (int k = 0; k < stepsPerVoice; ++k) decay.Step();
  }
  decay.Finish();
  for (int v = 0; v < count; ++v) {
    for (int i = 0; i < kBlock; i += V::kLanes) add(v, i, V::LoadFloat(values[v] + i));
  }
}

int ReadWideAvx2(const WideStretch& s, const ReadPhases& phases, int begin, int end, uint32_t* second,
                 uint32_t* secondOther) {
  return ReadWide<Avx2>(s, phases, begin, end, second, secondOther);
}

#endif
