// The wide read with AVX-512 and its byte permutes (VBMI), a block of 64 samples at a time. This
// file alone is compiled with those instruction sets (and no FMA); it is only called on
// processors that have them.
//
// Instead of 64 loads, the pairs come from registers: the table's bytes, split into four planes of
// 256 (the low and high bytes of table[i] and of table[i + 1]), sit in 16 registers, and each
// plane answers 64 indices with two two-register byte permutes and a blend on the index's top bit.
// The planes' bytes are then interleaved back into the 32-bit pairs that Lookup4 loads.
#include "voice/wide_read.h"

#if MORVENDA_VECTOR_KERNELS
// GCC 12's AVX-512 shifts start from an undefined vector that their mask then overwrites whole,
// which it reports as an uninitialized read.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "host/machine_contract.h"
#include "output/block.h"
#include "voice/decay_lanes.h"
#include "voice/wide_read_steps.h"
#include "wavetable/wavetable_generator.h"

namespace {

struct Avx512Lanes {};  // this file's own copy of the decay lanes

// Four registers side by side: 64 32-bit lanes, lane 16k + m in register k, lane m.
struct FourInt {
  __m512i v[4];
};
struct FourFloat {
  __m512 v[4];
};

template <class Q, class Op>
MORVENDA_WIDE_INLINE Q EachOf(const Q& a, const Q& b, Op op) {
  return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
}
template <class Q, class Op>
MORVENDA_WIDE_INLINE Q EachOf(const Q& a, Op op) {
  return {{op(a.v[0]), op(a.v[1]), op(a.v[2]), op(a.v[3])}};
}

// The byte control that gathers the top bytes of the 64 phase lanes of two register pairs (the
// table indices phase >> 24) into one register, in the order the interleaving below undoes: byte
// 16L + 4k + d holds lane 16k + 4L + d (k = 0, 1 from the first pair, 2, 3 from the second).
constexpr auto kIndexControl = [] {
  constexpr int kTopByte = 3;  // of a little-endian 32-bit lane
  struct {
    alignas(64) uint8_t bytes[64];
  } c{};
  for (int p = 0; p < 64; ++p) {
    c.bytes[p] = static_cast<uint8_t>(16 * (p >> 4) + 4 * (p & 3) + 64 * ((p >> 2) & 1) + kTopByte);
  }
  return c;
}();

// Every second byte: 0, 2, .., 126 across a register pair.
constexpr auto kEvenBytes = [] {
  struct {
    alignas(64) uint8_t bytes[64];
  } c{};
  for (int m = 0; m < 64; ++m) {
    c.bytes[m] = static_cast<uint8_t>(2 * m);
  }
  return c;
}();

MORVENDA_WIDE_INLINE __m512i LookUpPlane(const __m512i* plane, __m512i index, __mmask64 upper) {
  return _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(plane[0], index, plane[1]),
                                _mm512_permutex2var_epi8(plane[2], index, plane[3]));
}

struct Avx512 {
  using I = FourInt;
  using F = FourFloat;
  using Source = const TablePlanes*;
  static constexpr int kLanes = 64;
  MORVENDA_WIDE_INLINE static Source Primary(const WideStretch& s) { return s.planes; }
  MORVENDA_WIDE_INLINE static Source Secondary(const WideStretch& s) { return s.secondPlanes; }
  MORVENDA_WIDE_INLINE static I Set(int32_t x) {
    const __m512i r = _mm512_set1_epi32(x);
    return {{r, r, r, r}};
  }
  MORVENDA_WIDE_INLINE static I Lanes() {
    const __m512i r = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return {{r, _mm512_add_epi32(r, _mm512_set1_epi32(16)), _mm512_add_epi32(r, _mm512_set1_epi32(32)),
             _mm512_add_epi32(r, _mm512_set1_epi32(48))}};
  }
  MORVENDA_WIDE_INLINE static I Load(const uint32_t* p) {
    return {{_mm512_loadu_si512(p), _mm512_loadu_si512(p + 16), _mm512_loadu_si512(p + 32),
             _mm512_loadu_si512(p + 48)}};
  }
  MORVENDA_WIDE_INLINE static void Store(uint32_t* p, const I& x) {
    for (int k = 0; k < 4; ++k) {
      _mm512_storeu_si512(p + 16 * k, x.v[k]);
    }
  }
  MORVENDA_WIDE_INLINE static I And(const I& a, const I& b) {
    return EachOf(a, b, [](__m512i x, __m512i y) { return _mm512_and_si512(x, y); });
  }
  MORVENDA_WIDE_INLINE static I Or(const I& a, const I& b) {
    return EachOf(a, b, [](__m512i x, __m512i y) { return _mm512_or_si512(x, y); });
  }
  MORVENDA_WIDE_INLINE static I Xor(const I& a, const I& b) {
    return EachOf(a, b, [](__m512i x, __m512i y) { return _mm512_xor_si512(x, y); });
  }
  MORVENDA_WIDE_INLINE static I Add(const I& a, const I& b) {
    return EachOf(a, b, [](__m512i x, __m512i y) { return _mm512_add_epi32(x, y); });
  }
  template <int kBits>
  MORVENDA_WIDE_INLINE static I ShiftRight(const I& x) {
    return EachOf(x, [](__m512i y) { return _mm512_srli_epi32(y, kBits); });
  }
  template <int kBits>
  MORVENDA_WIDE_INLINE static I ShiftLeft(const I& x) {
    return EachOf(x, [](__m512i y) { return _mm512_slli_epi32(y, kBits); });
  }
  template <int kBits>
  MORVENDA_WIDE_INLINE static I ShiftRightSigned(const I& x) {
    return EachOf(x, [](__m512i y) { return _mm512_srai_epi32(y, kBits); });
  }
  MORVENDA_WIDE_INLINE static I MultiplyAdd(const I& a, const I& b) {
    return EachOf(a, b, [](__m512i x, __m512i y) { return _mm512_madd_epi16(x, y); });
  }
  MORVENDA_WIDE_INLINE static I MultiplyLow(const I& a, const I& b) {
    return EachOf(a, b, [](__m512i x, __m512i y) { return _mm512_mullo_epi32(x, y); });
  }
  // The pairs (table[i], table[i + 1]) at the 64 indices i = phase >> 24, the phases' top bytes.
  MORVENDA_WIDE_INLINE static I GatherPairs(Source planes, const I& phase) {
    __m512i plane[4][4];
    for (int q = 0; q < 4; ++q) {
      for (int j = 0; j < 4; ++j) {
        plane[q][j] = _mm512_load_si512(planes->bytes[q] + 64 * j);
      }
    }
    const __m512i control = _mm512_load_si512(kIndexControl.bytes);
    // Byte 16L + 4k + d is from the second pair of registers when k is 2 or 3.
    const __mmask64 fromSecondPair = 0xFF00FF00FF00FF00ull;
    const __m512i packed =
        _mm512_mask_blend_epi8(fromSecondPair, _mm512_permutex2var_epi8(phase.v[0], control, phase.v[1]),
                               _mm512_permutex2var_epi8(phase.v[2], control, phase.v[3]));
    const __mmask64 upper = _mm512_movepi8_mask(packed);  // index 128 and above
    const __m512i a0 = LookUpPlane(plane[0], packed, upper);
    const __m512i a1 = LookUpPlane(plane[1], packed, upper);
    const __m512i b0 = LookUpPlane(plane[2], packed, upper);
    const __m512i b1 = LookUpPlane(plane[3], packed, upper);
    const __m512i aLow = _mm512_unpacklo_epi8(a0, a1);   // positions 16L + 0..7
    const __m512i aHigh = _mm512_unpackhi_epi8(a0, a1);  // positions 16L + 8..15
    const __m512i bLow = _mm512_unpacklo_epi8(b0, b1);
    const __m512i bHigh = _mm512_unpackhi_epi8(b0, b1);
    return {{_mm512_unpacklo_epi16(aLow, bLow), _mm512_unpackhi_epi16(aLow, bLow),
             _mm512_unpacklo_epi16(aHigh, bHigh), _mm512_unpackhi_epi16(aHigh, bHigh)}};
  }
  MORVENDA_WIDE_INLINE static F SetFloat(float x) {
    const __m512 r = _mm512_set1_ps(x);
    return {{r, r, r, r}};
  }
  MORVENDA_WIDE_INLINE static F LoadFloat(const float* p) {
    return {{_mm512_loadu_ps(p), _mm512_loadu_ps(p + 16), _mm512_loadu_ps(p + 32), _mm512_loadu_ps(p + 48)}};
  }
  MORVENDA_WIDE_INLINE static void StoreFloat(float* p, const F& x) {
    for (int k = 0; k < 4; ++k) {
      _mm512_storeu_ps(p + 16 * k, x.v[k]);
    }
  }
  MORVENDA_WIDE_INLINE static F ToFloat(const I& x) {
    return {{_mm512_cvtepi32_ps(x.v[0]), _mm512_cvtepi32_ps(x.v[1]), _mm512_cvtepi32_ps(x.v[2]),
             _mm512_cvtepi32_ps(x.v[3])}};
  }
  MORVENDA_WIDE_INLINE static F Multiply(const F& a, const F& b) {
    return EachOf(a, b, [](__m512 x, __m512 y) { return _mm512_mul_ps(x, y); });
  }
  MORVENDA_WIDE_INLINE static F AddFloat(const F& a, const F& b) {
    return EachOf(a, b, [](__m512 x, __m512 y) { return _mm512_add_ps(x, y); });
  }
  MORVENDA_WIDE_INLINE static F Subtract(const F& a, const F& b) {
    return EachOf(a, b, [](__m512 x, __m512 y) { return _mm512_sub_ps(x, y); });
  }
};

}  // namespace

void BuildPlanesAvx512(const int16_t* table, TablePlanes& planes) {
  // Plane q holds byte 2i + q of the table for i = 0..255: byte q of table[i] for q = 0, 1, of
  // table[i + 1] for q = 2, 3. The last plane's last byte is the guard's high byte, byte 513.
  const auto* bytes = reinterpret_cast<const uint8_t*>(table);
  const __m512i even = _mm512_load_si512(kEvenBytes.bytes);
  for (int q = 0; q < 4; ++q) {
    for (int j = 0; j < 4; ++j) {
      const uint8_t* from = bytes + q + 128 * j;
      // The last register of the last plane would reach one byte past the table.
      const __mmask64 inside = q + 128 * j + 128 > 2 * kTableLength ? ~__mmask64{0} >> 1 : ~__mmask64{0};
      const __m512i high = _mm512_maskz_loadu_epi8(inside, from + 64);
      _mm512_store_si512(planes.bytes[q] + 64 * j, _mm512_permutex2var_epi8(_mm512_loadu_si512(from), even, high));
    }
  }
}

void ReadVoicesAvx512(const TablePlanes& planes, int32_t shape, const WideVoice* voices, int count,
                      bool firstWrites, const DeferredDecays& decays, float* sum) {
  using V = Avx512;
  constexpr int kBlock = V::kLanes;
  const auto multiplier = V::Set(shape);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Both stages of one voice's block. The voices' chains are independent, so the processor
  // overlaps one voice's second stage with the next one's first.
  const auto read = [&](const WideVoice& w) MORVENDA_WIDE_INLINE_LAMBDA {
    V::I phase;
    if (w.phases.given != nullptr) {
      phase = V::Load(w.phases.given);
    } else {
      // start + i × increment modulo 2^32: one product for lanes 0..15, then steps of 16.
      const __m512i increment = _mm512_set1_epi32(static_cast<int32_t>(w.phases.increment));
      const __m512i sixteen = _mm512_set1_epi32(static_cast<int32_t>(16u * w.phases.increment));
      phase.v[0] = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(w.phases.start)),
                                    _mm512_mullo_epi32(lanes, increment));
      for (int k = 1; k < 4; ++k) phase.v[k] = _mm512_add_epi32(phase.v[k - 1], sixteen);
    }
    const auto second = SecondPhaseWide<V>(LookupWide<V>(&planes, phase), multiplier);
    return V::ToFloat(LookupWide<V>(&planes, second));
  };
  const auto scaled = [](const WideVoice& w, const V::F& x) MORVENDA_WIDE_INLINE_LAMBDA {
    return V::Multiply(x, w.held ? V::SetFloat(w.levels[0]) : V::LoadFloat(w.levels));
  };

  // The voices' samples, valueOf(v), scaled and added in the voices' order, from voice 0's or +0.
  const auto sumInOrder = [&](auto valueOf) MORVENDA_WIDE_INLINE_LAMBDA {
    V::F total = firstWrites ? scaled(voices[0], valueOf(0)) : V::SetFloat(0.0f);
    for (int v = firstWrites ? 1 : 0; v < count; ++v) {
      total = V::AddFloat(total, scaled(voices[v], valueOf(v)));
    }
    V::StoreFloat(sum, total);
  };

  if (decays.count == 0) {
    sumInOrder([&](int v) MORVENDA_WIDE_INLINE_LAMBDA { return read(voices[v]); });
    return;
  }

  // The decays' chain of dependent steps would stall the reads if it ran first: its steps go
  // between the voices' reads, whose values wait here until the levels are formed.
  DecayLanes<Avx512Lanes> decay;
  decay.Start(decays.envelopes, decays.levels, decays.count, kBlock, decays.coefficient);
  const int stepsPerVoice = (kBlock / kDecayLanes + count - 1) / count;
  alignas(64) float values[kMaxTracks][kBlock];
  for (int v = 0; v < count; ++v) {
    V::StoreFloat(values[v], read(voices[v]));
    for (int k = 0; k < stepsPerVoice; ++k) decay.Step();
  }
  decay.Finish();
  sumInOrder([&](int v) MORVENDA_WIDE_INLINE_LAMBDA { return V::LoadFloat(values[v]); });
}

const TablePlanes& KeptPlanes::Of(const int16_t* table) {
  if (!built_) {
    BuildPlanesAvx512(table, planes_);
    built_ = true;
  }
  return planes_;
}

int ReadWideAvx512(const WideStretch& s, const ReadPhases& phases, int begin, int end, uint32_t* second,
                   uint32_t* secondOther) {
  return ReadWide<Avx512>(s, phases, begin, end, second, secondOther);
}

#endif
