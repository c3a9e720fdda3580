// The steps of the wide read, written once for every instruction set that runs it: each file
// compiled for one instantiates them with its own vector type V (internal linkage), which gives
// V::kLanes lanes, their integer and float operations and the table pairs at V::kLanes indices.
// Every step is the four-sample form's integer arithmetic and the voice loop's float operations
// in its order, lane by lane, so every V gives the same bits.
#pragma once

#include <cstdint>

#include "voice/wide_read.h"

// Every step is inlined into the loops, so that the vectors stay in registers.
#define MORVENDA_WIDE_INLINE [[gnu::always_inline]] inline
#define MORVENDA_WIDE_INLINE_LAMBDA __attribute__((always_inline))

// Lookup at V::kLanes phases, as Lookup4: the pair (a, b) of each lane comes from element index
// phase >> 24 (at most 255, so the guard element is the last one read),
// and the multiply-add with (32767 − f, f) plus that with (1, 0) gives a × 32768 + (b − a) × f.
// A V with a lookup of its own (the same integers by other steps) gives it instead.
template <class V>
MORVENDA_WIDE_INLINE typename V::I LookupWide(typename V::Source table, typename V::I phase) {
  if constexpr (requires { V::Lookup(table, phase); }) {
    return V::Lookup(table, phase);
  } else {
    const auto fraction = V::And(V::template ShiftRight<9>(phase), V::Set(0x7FFF));
    const auto weights = V::Or(V::template ShiftLeft<16>(fraction), V::Xor(fraction, V::Set(0x7FFF)));
    const auto pairs = V::GatherPairs(table, phase);
    return V::template ShiftRightSigned<15>(
        V::Add(V::MultiplyAdd(pairs, weights), V::MultiplyAdd(pairs, V::Set(1))));
  }
}

// A Shape multiplier as V multiplies by it: V's own Multiplier where it has one (formed once per
// stretch), else the multiplier in every lane.
template <class V>
MORVENDA_WIDE_INLINE auto MultiplierWide(int32_t multiplier) {
  if constexpr (requires { typename V::Multiplier; }) {
    return typename V::Multiplier(multiplier);
  } else {
    return V::Set(multiplier);
  }
}

// The low 32 bits of the product, then 2^31 subtracted modulo 2^32 (the top bit flipped): the
// second phase from the first lookup's values, as SecondPhase forms it in unsigned arithmetic.
template <class V, class M>
MORVENDA_WIDE_INLINE typename V::I SecondPhaseWide(typename V::I first, const M& multiplier) {
  return V::Xor(V::MultiplyLow(first, multiplier), V::Set(static_cast<int32_t>(0x80000000u)));
}

// The first stage for samples begin..end − 1 (whole vectors); with otherSecond, the same lookup
// also gives the second phases for otherShape.
template <class V>
void FirstStageWide(const ReadPhases& phases, int begin, int end, typename V::Source table, int32_t shape,
                    uint32_t* second, int32_t otherShape, uint32_t* otherSecond) {
  const auto multiplier = MultiplierWide<V>(shape);
  const auto otherMultiplier = MultiplierWide<V>(otherShape);
  const auto store = [&](int i, typename V::I phase) {
    const auto first = LookupWide<V>(table, phase);
    V::Store(second + i, SecondPhaseWide<V>(first, multiplier));
    if (otherSecond != nullptr) {
      V::Store(otherSecond + i, SecondPhaseWide<V>(first, otherMultiplier));
    }
  };
  if (phases.given != nullptr) {
    for (int i = begin; i < end; i += V::kLanes) {
      store(i, V::Load(phases.given + i));
    }
    return;
  }
  // start + i × increment modulo 2^32, lane by lane, then a step of kLanes increments.
  auto phase = V::Add(V::Set(static_cast<int32_t>(phases.start + static_cast<uint32_t>(begin) * phases.increment)),
                      V::MultiplyLow(V::Lanes(), V::Set(static_cast<int32_t>(phases.increment))));
  const auto step = V::Set(static_cast<int32_t>(static_cast<uint32_t>(V::kLanes) * phases.increment));
  for (int i = begin; i < end; i += V::kLanes) {
    store(i, phase);
    phase = V::Add(phase, step);
  }
}

// The second stage, scaled by the level, blended and written or added, with the float operations
// of ReadStretch in its order.
template <class V, ReadBlend kBlend, bool kAccumulate>
void SecondStageWide(const WideStretch& s, int begin, int end, const uint32_t* second,
                     const uint32_t* otherSecond) {
  for (int i = begin; i < end; i += V::kLanes) {
    const auto level = s.held ? V::SetFloat(s.levels[0]) : V::LoadFloat(s.levels + i);
    auto x = V::Multiply(V::ToFloat(LookupWide<V>(V::Primary(s), V::Load(second + i))), level);
    if constexpr (kBlend == ReadBlend::kTwoSides) {
      const auto xs = V::Multiply(V::ToFloat(LookupWide<V>(V::Secondary(s), V::Load(otherSecond + i))), level);
      x = V::AddFloat(x, V::Multiply(V::LoadFloat(s.weights + i), V::Subtract(xs, x)));
    } else if constexpr (kBlend == ReadBlend::kIdenticalSides) {
      x = V::AddFloat(x, V::SetFloat(0.0f));
    }
    if constexpr (kAccumulate) {
      x = V::AddFloat(V::LoadFloat(s.out + i), x);
    }
    V::StoreFloat(s.out + i, x);
  }
}

template <class V, ReadBlend kBlend>
void SecondStageWide(const WideStretch& s, int begin, int end, const uint32_t* second,
                     const uint32_t* otherSecond) {
  if (s.accumulate) {
    SecondStageWide<V, kBlend, true>(s, begin, end, second, otherSecond);
  } else {
    SecondStageWide<V, kBlend, false>(s, begin, end, second, otherSecond);
  }
}

template <class V>
int ReadWide(const WideStretch& s, const ReadPhases& phases, int begin, int end, uint32_t* second,
             uint32_t* otherSecond) {
  const int stop = begin + (end - begin) / V::kLanes * V::kLanes;
  if (stop == begin) {
    return begin;
  }
  if (s.blend != ReadBlend::kTwoSides) {
    FirstStageWide<V>(phases, begin, stop, V::Primary(s), s.shape, second, 0, nullptr);
  } else if (s.secondTable == s.table) {
    FirstStageWide<V>(phases, begin, stop, V::Primary(s), s.shape, second, s.secondShape, otherSecond);
  } else {
    FirstStageWide<V>(phases, begin, stop, V::Primary(s), s.shape, second, 0, nullptr);
    FirstStageWide<V>(phases, begin, stop, V::Secondary(s), s.secondShape, otherSecond, 0, nullptr);
  }
  switch (s.blend) {
    case ReadBlend::kNone: SecondStageWide<V, ReadBlend::kNone>(s, begin, stop, second, otherSecond); break;
    case ReadBlend::kTwoSides:
      SecondStageWide<V, ReadBlend::kTwoSides>(s, begin, stop, second, otherSecond);
      break;
    case ReadBlend::kIdenticalSides:
      SecondStageWide<V, ReadBlend::kIdenticalSides>(s, begin, stop, second, otherSecond);
      break;
  }
  return stop;
}
