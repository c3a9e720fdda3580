// The deferred decays of up to four envelopes, one to a vector lane, formed four samples at a time,
// so that their chain of dependent steps can run between other work. Each lane takes exactly the
// float steps of one envelope's own decay; lanes beyond the count repeat the last envelope and are
// not stored.
//
// The files that use it are compiled for different instruction sets, so each instantiates it with
// a tag type of its own (internal linkage): no file can end up calling another's copy.
#pragma once

#include <algorithm>

#include "voice/envelope.h"
#include "voice/vector_kernels.h"

// The envelopes one vector of four floats holds.
constexpr int kDecayLanes = 4;

#if MORVENDA_VECTOR_KERNELS
#include <xmmintrin.h>

template <class InstructionSetTag>
class DecayLanes {
 public:
  static constexpr int kLanes = kDecayLanes;

  // [audio thread] count (1..4) envelopes whose levels[] are to hold n (even) samples of decay.
  void Start(Envelope* const* envelopes, BlockLevels* const* levels, int count, int n, float coefficient) {
    envelopes_ = envelopes;
    levels_ = levels;
    count_ = count;
    n_ = n;
    i_ = 0;
    float level[kLanes];
    float target[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      const Envelope* e = envelopes[std::min(j, count - 1)];
      level[j] = e->level_;
      target[j] = e->sustain_;
    }
    level_ = _mm_loadu_ps(level);
    target_ = _mm_loadu_ps(target);
    coefficient_ = _mm_set1_ps(coefficient);
  }

  // [audio thread] the next four samples (the last two of a block of 4k + 2); false when the
  // block was already formed.
  bool Step() {
    if (i_ >= n_) {
      return false;
    }
    __m128 step[kLanes];  // step[k]: the envelopes' levels at sample i_ + k
    for (int k = 0; k < kLanes; ++k) {
      step[k] = level_;
      level_ = _mm_add_ps(level_, _mm_mul_ps(_mm_sub_ps(target_, level_), coefficient_));
    }
    _MM_TRANSPOSE4_PS(step[0], step[1], step[2], step[3]);  // now step[j]: envelope j's four levels
    for (int j = 0; j < count_; ++j) {
      float* out = levels_[j]->value + i_;
      if (i_ + kLanes <= n_) {
        _mm_storeu_ps(out, step[j]);
      } else {
        alignas(16) float four[kLanes];
        _mm_store_ps(four, step[j]);
        std::copy(four, four + (n_ - i_), out);
      }
    }
    i_ += kLanes;
    return true;
  }

  // [audio thread] forms what is left of the block and leaves each envelope at its level after it.
  void Finish() {
    while (Step()) {
    }
    __m128 after = level_;
    if (i_ != n_) {
      // A block of 4k + 2 samples ran two steps past its end: the level it leaves is one step
      // from its last stored level.
      float stored[kLanes];
      for (int j = 0; j < kLanes; ++j) {
        stored[j] = levels_[std::min(j, count_ - 1)]->value[n_ - 1];
      }
      after = _mm_loadu_ps(stored);
      after = _mm_add_ps(after, _mm_mul_ps(_mm_sub_ps(target_, after), coefficient_));
    }
    alignas(16) float last[kLanes];
    _mm_store_ps(last, after);
    for (int j = 0; j < count_; ++j) {
      envelopes_[j]->level_ = last[j];
    }
  }

 private:
  Envelope* const* envelopes_;
  BlockLevels* const* levels_;
  int count_;
  int n_;
  int i_;
  __m128 level_;
  __m128 target_;
  __m128 coefficient_;
};
#endif
