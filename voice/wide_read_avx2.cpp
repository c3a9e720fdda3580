// The wide read with AVX2, eight samples to a register. This file alone is compiled with AVX2 (and
// no FMA); it is only called on processors that have it.
//
// AVX2 has no byte permute wide enough for the table's planes, and its gathers are slower than
// single loads, so the pairs are loaded one by one as in Lookup4; what the wider registers gain is
// the arithmetic around the loads, and the whole block of every voice read in one pass.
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

// The pairs (table[i], table[i + 1]) at eight indices, one 32-bit load each, as LoadPairs4.
MORVENDA_WIDE_INLINE __m256i LoadPairs8(const int16_t* table, __m256i index) {
  const __m128i low = _mm256_castsi256_si128(index);
  const __m128i high = _mm256_extracti128_si256(index, 1);
  const auto pair = [table](uint64_t i) MORVENDA_WIDE_INLINE_LAMBDA {
    int32_t value;
    std::memcpy(&value, table + static_cast<uint32_t>(i), sizeof(value));
    return value;
  };
  const auto four = [&](__m128i x) MORVENDA_WIDE_INLINE_LAMBDA {
    const uint64_t first = static_cast<uint64_t>(_mm_cvtsi128_si64(x));
    const uint64_t second = static_cast<uint64_t>(_mm_extract_epi64(x, 1));
    __m128i r = _mm_cvtsi32_si128(pair(first));
    r = _mm_insert_epi32(r, pair(first >> 32), 1);
    r = _mm_insert_epi32(r, pair(second), 2);
    return _mm_insert_epi32(r, pair(second >> 32), 3);
  };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(four(low)), four(high), 1);
}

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
  // The pairs at the eight indices i = phase >> 24.
  MORVENDA_WIDE_INLINE static I GatherPairs(Source table, I phase) {
    return LoadPairs8(table, _mm256_srli_epi32(phase, 24));
  }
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
  const V::I multiplier = V::Set(shape);
  // Both stages of one voice's block, unscaled, in steps of eight samples; each step's chain is
  // independent of the next, so the processor overlaps them.
  const auto read = [&](const WideVoice& w, auto use) MORVENDA_WIDE_INLINE_LAMBDA {
    const auto both = [&](int i, V::I phase) MORVENDA_WIDE_INLINE_LAMBDA {
      const V::I second = SecondPhaseWide<V>(LookupWide<V>(table, phase), multiplier);
      use(i, V::ToFloat(LookupWide<V>(table, second)));
    };
    if (w.phases.given != nullptr) {
      for (int i = 0; i < kBlock; i += V::kLanes) both(i, V::Load(w.phases.given + i));
      return;
    }
    // start + i × increment modulo 2^32, then steps of eight increments.
    V::I phase = V::Add(V::Set(static_cast<int32_t>(w.phases.start)),
                        V::MultiplyLow(V::Lanes(), V::Set(static_cast<int32_t>(w.phases.increment))));
    const V::I step = V::Set(static_cast<int32_t>(static_cast<uint32_t>(V::kLanes) * w.phases.increment));
    for (int i = 0; i < kBlock; i += V::kLanes) {
      both(i, phase);
      phase = V::Add(phase, step);
    }
  };
  const auto level = [](const WideVoice& w, int i) MORVENDA_WIDE_INLINE_LAMBDA {
    return w.held ? V::SetFloat(w.levels[0]) : V::LoadFloat(w.levels + i);
  };
  // The voices' samples scaled and added into sum in the voices' order, from voice 0's or +0.
  const auto add = [&](int v, int i, V::F x) MORVENDA_WIDE_INLINE_LAMBDA {
    const V::F scaled = V::Multiply(x, level(voices[v], i));
    const bool writes = v == 0 && firstWrites;
    V::StoreFloat(sum + i,
                  writes ? scaled : V::AddFloat(v == 0 ? V::SetFloat(0.0f) : V::LoadFloat(sum + i), scaled));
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
