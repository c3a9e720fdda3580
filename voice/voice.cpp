#include "voice/voice.h"

#include <algorithm>
#include <cmath>

#include "machine/synth_machine.h"
#include "voice/table_read.h"

namespace {

constexpr float kOneTwelfth = 0.083333336f;
constexpr float kOctaveZeroC = 16.3516f;
constexpr float kPi = 3.1415927f;
constexpr float kSilence = 0.00001f;

double PitchExponent(const float* tuning, int note) {
  const int octave = note >> 4;
  const int name = note & 15;
  return (static_cast<double>(12 * octave) + static_cast<double>(tuning[name - 1]) - 12.0) *
         static_cast<double>(kOneTwelfth);
}

// The raised cosine of the attack at a phase, in double.
inline double AttackCurve(float phase) { return 0.5 - 0.5 * std::cos(static_cast<double>(phase)); }

inline float AttackLevel(float start, double curve) {
  // Formed in double from the float fields: the first levels of a slow attack are far below
  // what a single-precision cosine could resolve.
  const double s = start;
  return static_cast<float>(s + (1.0 - s) * curve);
}
inline float AttackLevel(float start, float phase) { return AttackLevel(start, AttackCurve(phase)); }

}  // namespace

double NoteFrequency(const float* tuning, int note) {
  return std::pow(2.0, PitchExponent(tuning, note)) * static_cast<double>(kOctaveZeroC) * 0.5;
}

double BendFrequency(const float* tuning, int note) {
  const double e = static_cast<double>(static_cast<float>(PitchExponent(tuning, note)));
  return std::pow(2.0, e) * static_cast<double>(kOctaveZeroC) * 0.5;
}

void Voice::PostEvent(int note, int velocity, int delay, int bendNote, int bendTime) {
  pendingNote = note;
  pendingVelocity = velocity;
  delayRemaining = delay;
  pendingBendNote = bendNote;
  pendingBendTime = bendTime;
}

void Voice::Trigger() {
  const int64_t samplesPerTick = owner->SamplesPerTick();
  // A bend time counts 1/128 tick; 0 and 128 both give one tick.
  const int64_t glideLength =
      pendingBendTime != 0 ? (samplesPerTick * pendingBendTime * 2) >> 7 : samplesPerTick * 2;

  // A note byte without one of the twelve names carries no pitch and is ignored like no note.
  const bool noteChange = pendingNote == kNoteOff || (pendingNote != 0 && HasNoteName(pendingNote));
  if (pendingNote == kNoteOff) {
    releasing = true;
  } else if (noteChange) {
    frequency = NoteFrequency(owner->tuning, pendingNote);
    releasing = false;
    envelopeStart = envelope;  // the attack starts from the current level; the phase runs on
    attackPhase = 0.0f;
    attackRemaining = owner->attackLength;
    attackStep = kPi / static_cast<float>(owner->attackLength);
    glideRemaining = 0;
    glideFactor = 1.0;
  }
  if (noteChange && pendingVelocity != kKeepSustain) {
    // Velocity sets the level the decay approaches; the attack always peaks at 1.
    const float level = static_cast<float>(pendingVelocity) * 0.0078125f;
    sustainLevel = level * level;
  }

  if (pendingBendNote == kBendStop) {
    glideRemaining = 0;
    glideFactor = 1.0;
  } else if (pendingBendNote != 0 && HasNoteName(pendingBendNote)) {
    glideRemaining = static_cast<int32_t>(std::min<int64_t>(glideLength, INT32_MAX));
    // A glide of no length, or on a silent voice, has nothing to move.
    glideFactor = 1.0;
    if (glideRemaining != 0 && frequency != 0.0) {
      const double target = BendFrequency(owner->tuning, pendingBendNote);
      glideFactor = std::pow(target / frequency, 1.0 / static_cast<double>(glideRemaining));
    }
  }
}

void Voice::ApplyDueEvent(int n) {
  // An event is applied at the start of the call in which its delay runs out; one posted with
  // delay 0 at the start of the next call.
  if (delayRemaining > 0) {
    delayRemaining -= std::min(n, delayRemaining);
  }
  if (delayRemaining == 0) {
    Trigger();
    delayRemaining = kNoEventPending;
  }
}

// The envelope level that scales each sample: levels[i] is the level left by sample i − 1.
// One loop per stage, each with the stage's own float operations. True when a decay through the
// whole block is left to DecayTogether.
bool Voice::FillLevels(BlockLevels& blockLevels, int n, bool mayDefer, SharedAttack* shared) {
  float* levels = blockLevels.value;
  blockLevels.held = false;
  float level = envelope;
  int i = 0;
  if (releasing) {
    const float coefficient = owner->releaseCoefficient;
    if (attackRemaining != 0 && n > 0) {
      levels[i++] = level;
      level = AttackLevel(envelopeStart, attackPhase) * coefficient;  // a note-off freezes the attack
      attackRemaining = 0;
    }
    for (; i < n; ++i) {
      levels[i] = level;
      level = level * coefficient;
    }
    envelope = level;
    return false;
  }
  if (attackRemaining != 0) {
    float phase = attackPhase;
    int32_t remaining = attackRemaining;
    const int steps = static_cast<int>(std::min<int32_t>(n, remaining));
    if (shared != nullptr && shared->Matches(attackStep, phase, remaining)) {
      // Notes started together with one attack length share the curve; only the start differs.
      for (; i < steps; ++i) {
        levels[i] = level;
        level = AttackLevel(envelopeStart, shared->curve[i]);
      }
      phase = shared->phaseAfter;
      remaining -= steps;
    } else {
      const bool keep = shared != nullptr && shared->steps == 0;
      for (; i < steps; ++i) {
        levels[i] = level;
        const double curve = AttackCurve(phase);
        level = AttackLevel(envelopeStart, curve);
        remaining = remaining - 1;
        phase = phase + attackStep;
        if (keep) {
          shared->curve[i] = curve;
        }
      }
      if (keep) {
        shared->Keep(attackStep, attackPhase, attackRemaining, steps, phase);
      }
    }
    if (remaining == 0) {
      level = 1.0f;
    }
    attackPhase = phase;
    attackRemaining = remaining;
  }
  // Decay and sustain: a one-pole approach that in single precision comes to rest at a level
  // where a step no longer changes it; from there the level holds exactly.
  const float target = sustainLevel;
  const float coefficient = owner->decayCoefficient;
  const bool resting = level + (target - level) * coefficient == level;
  if (i == 0 && resting) {
    levels[0] = level;  // the whole block holds the level
    blockLevels.held = true;
    return false;
  }
  if (mayDefer && i == 0 && n > 0) {
    return true;
  }
  for (; i < n; ++i) {
    levels[i] = level;
    const float next = level + (target - level) * coefficient;
    if (next == level) {
      std::fill(levels + i + 1, levels + n, level);
      break;
    }
    level = next;
  }
  envelope = level;
  return false;
}

void Voice::DecayTogether(Voice* const* voices, BlockLevels* const* levels, int count, int n) {
#if defined(__SSE2__) && defined(__x86_64__)
  // Groups of four voices side by side, so that their chains of dependent steps overlap; the lanes
  // of a last, partial group repeat its last voice and are not stored.
  constexpr int kGroups = (kMaxTracks + 3) / 4;
  if (count >= 2 && count <= 4 * kGroups) {
    const int groups = (count + 3) / 4;
    const auto lane = [count](int g, int j) { return std::min(4 * g + j, count - 1); };
    __m128 level[kGroups];
    __m128 target[kGroups];
    __m128 coefficient[kGroups];
    for (int g = 0; g < groups; ++g) {
      const Voice* const four[4] = {voices[lane(g, 0)], voices[lane(g, 1)], voices[lane(g, 2)], voices[lane(g, 3)]};
      level[g] = _mm_setr_ps(four[0]->envelope, four[1]->envelope, four[2]->envelope, four[3]->envelope);
      target[g] = _mm_setr_ps(four[0]->sustainLevel, four[1]->sustainLevel, four[2]->sustainLevel,
                              four[3]->sustainLevel);
      coefficient[g] = _mm_setr_ps(four[0]->owner->decayCoefficient, four[1]->owner->decayCoefficient,
                                   four[2]->owner->decayCoefficient, four[3]->owner->decayCoefficient);
    }
    int i = 0;
    for (; i < n; i += 4) {
      for (int g = 0; g < groups; ++g) {
        __m128 step[4];  // step[k]: the four voices' levels at sample i + k
        for (int k = 0; k < 4; ++k) {
          step[k] = level[g];
          level[g] = _mm_add_ps(level[g], _mm_mul_ps(_mm_sub_ps(target[g], level[g]), coefficient[g]));
        }
        _MM_TRANSPOSE4_PS(step[0], step[1], step[2], step[3]);  // now step[j]: voice j's four levels
        for (int j = 0; j < 4 && 4 * g + j < count; ++j) {
          float* out = levels[4 * g + j]->value + i;
          if (i + 4 <= n) {
            _mm_storeu_ps(out, step[j]);
          } else {
            // n is even: the last two samples of a block of 4k + 2.
            alignas(16) float four[4];
            _mm_store_ps(four, step[j]);
            std::copy(four, four + (n - i), out);
          }
        }
      }
    }
    for (int g = 0; g < groups; ++g) {
      // A block of 4k + 2 samples ran two steps past its end: the level it leaves is one step
      // from its last stored level.
      __m128 after = level[g];
      if (i != n) {
        after = _mm_setr_ps(levels[lane(g, 0)]->value[n - 1], levels[lane(g, 1)]->value[n - 1],
                            levels[lane(g, 2)]->value[n - 1], levels[lane(g, 3)]->value[n - 1]);
        after = _mm_add_ps(after, _mm_mul_ps(_mm_sub_ps(target[g], after), coefficient[g]));
      }
      alignas(16) float last[4];
      _mm_store_ps(last, after);
      for (int j = 0; j < 4 && 4 * g + j < count; ++j) {
        voices[4 * g + j]->envelope = last[j];
      }
    }
    return;
  }
#endif
  for (int v = 0; v < count; ++v) {
    voices[v]->FillLevels(*levels[v], n, false, nullptr);
  }
}

// The phase of each sample while a glide runs: the increment follows the frequency per sample.
void Voice::FillPhases(uint32_t* phases, int n) {
  uint32_t p = phase;
  int i = 0;
  if (glideRemaining != 0) {
    const double phaseScale = owner->phaseScale;
    double f = frequency;
    uint32_t increment = phaseIncrement;
    int32_t remaining = glideRemaining;
    for (; i < n && remaining != 0; ++i) {
      phases[i] = p;
      p += increment;  // modulo 2^32
      f = glideFactor * f;
      remaining = remaining - 1;
      increment = PhaseIncrement(f, phaseScale);
    }
    frequency = f;
    glideRemaining = remaining;
    phaseIncrement = increment;
  }
  const uint32_t increment = phaseIncrement;
  for (; i < n; ++i) {
    phases[i] = p;
    p += increment;
  }
  phase = p;
}

namespace {

enum class Blend { kNone, kTwoSides, kIdenticalSides };

// The phase of each sample of a block: a ramp from the block's first phase, or, while a glide
// runs, given per sample.
struct PhaseRamp {
  const uint32_t* given;
  uint32_t start;
  uint32_t increment;
  uint32_t At(int i) const { return given != nullptr ? given[i] : start + static_cast<uint32_t>(i) * increment; }
};

// The first stage of the two-stage read for samples begin..end − 1. Run over the whole stretch
// before the second stage, so that the processor overlaps many samples' chains of dependent loads.
// With otherSecond, the same table's first lookup also gives the second phases for otherShape: a
// crossfade between two Shape values reads the first stage once.
template <bool kOther>
void SecondPhases(const PhaseRamp& phases, int begin, int end, const int16_t* table, int32_t shape, uint32_t* second,
                  int32_t otherShape = 0, uint32_t* otherSecond = nullptr) {
  int i = begin;
#if defined(__SSE2__) && defined(__x86_64__)
  const Multiplier4 multiply(shape);
  const Multiplier4 multiplyOther(otherShape);
  const auto four = [&](int at, __m128i phase) {
    const __m128i first = Lookup4(table, phase);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + at), SecondPhaseFrom4(multiply, first));
    if constexpr (kOther) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(otherSecond + at), SecondPhaseFrom4(multiplyOther, first));
    }
  };
  if (phases.given != nullptr) {
    for (; i + 4 <= end; i += 4) {
      four(i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(phases.given + i)));
    }
  } else {
    const __m128i step = _mm_set1_epi32(static_cast<int32_t>(4 * phases.increment));
    __m128i phase = _mm_setr_epi32(static_cast<int32_t>(phases.At(i)), static_cast<int32_t>(phases.At(i + 1)),
                                   static_cast<int32_t>(phases.At(i + 2)), static_cast<int32_t>(phases.At(i + 3)));
    for (; i + 4 <= end; i += 4) {
      four(i, phase);
      phase = _mm_add_epi32(phase, step);  // modulo 2^32
    }
  }
#endif
  for (; i < end; ++i) {
    second[i] = SecondPhase(table, shape, phases.At(i));
    if constexpr (kOther) {
      otherSecond[i] = SecondPhase(table, otherShape, phases.At(i));
    }
  }
}

// Samples begin..end − 1: the second lookup, scaled by the level and blended while a crossfade
// runs. x + w × (xs − x) with identical sides is x + (+0): the same value, but +0 for a −0.
template <Blend kBlend, bool kAccumulate>
void ReadStretch(float* out, const PhaseRamp& phases, const BlockLevels& levels, const float* weights, int begin,
                 int end,
                 const int16_t* table, int32_t shape, const int16_t* secondTable, int32_t secondShape) {
  uint32_t second[kMaxVoiceBlock];
  uint32_t secondOther[kMaxVoiceBlock];
  if constexpr (kBlend != Blend::kTwoSides) {
    SecondPhases<false>(phases, begin, end, table, shape, second);
  } else if (secondTable == table) {
    SecondPhases<true>(phases, begin, end, table, shape, second, secondShape, secondOther);
  } else {
    SecondPhases<false>(phases, begin, end, table, shape, second);
    SecondPhases<false>(phases, begin, end, secondTable, secondShape, secondOther);
  }
  int i = begin;
#if defined(__SSE2__) && defined(__x86_64__)
  for (; i + 4 <= end; i += 4) {
    const __m128 level = levels.held ? _mm_set1_ps(levels.value[0]) : _mm_loadu_ps(levels.value + i);
    const auto read = [i](const int16_t* t, const uint32_t* q) {
      return _mm_cvtepi32_ps(Lookup4(t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))));
    };
    __m128 x = _mm_mul_ps(read(table, second), level);
    if constexpr (kBlend == Blend::kTwoSides) {
      const __m128 xs = _mm_mul_ps(read(secondTable, secondOther), level);
      x = _mm_add_ps(x, _mm_mul_ps(_mm_loadu_ps(weights + i), _mm_sub_ps(xs, x)));
    } else if constexpr (kBlend == Blend::kIdenticalSides) {
      x = _mm_add_ps(x, _mm_setzero_ps());
    }
    if constexpr (kAccumulate) {
      x = _mm_add_ps(_mm_loadu_ps(out + i), x);
    }
    _mm_storeu_ps(out + i, x);
  }
#endif
  for (; i < end; ++i) {
    const float level = levels.At(i);
    float x = static_cast<float>(Lookup(table, second[i])) * level;
    if constexpr (kBlend == Blend::kTwoSides) {
      const float xs = static_cast<float>(Lookup(secondTable, secondOther[i])) * level;
      x = x + weights[i] * (xs - x);
    } else if constexpr (kBlend == Blend::kIdenticalSides) {
      x = x + 0.0f;
    }
    out[i] = kAccumulate ? out[i] + x : x;
  }
}

template <bool kAccumulate>
void ReadBlock(float* out, const PhaseRamp& phases, const BlockLevels& levels, int n, const BlockSources& s) {
  if (s.blendLength == 0) {
    ReadStretch<Blend::kNone, kAccumulate>(out, phases, levels, nullptr, 0, n, s.primary, s.primaryShape,
                                           s.primary, s.primaryShape);
    return;
  }
  const int blend = std::min(n, s.blendLength);
  if (s.sidesIdentical) {
    ReadStretch<Blend::kIdenticalSides, kAccumulate>(out, phases, levels, nullptr, 0, blend, s.primary,
                                                     s.primaryShape, s.primary, s.primaryShape);
  } else {
    ReadStretch<Blend::kTwoSides, kAccumulate>(out, phases, levels, s.weights, 0, blend, s.primary, s.primaryShape,
                                               s.secondary, s.secondaryShape);
  }
  // After the crossfade the secondary table and multiplier are the primary ones.
  ReadStretch<Blend::kNone, kAccumulate>(out, phases, levels, nullptr, blend, n, s.secondary, s.secondaryShape,
                                         s.secondary, s.secondaryShape);
}

}  // namespace

bool Voice::RenderVoice(float* out, int n) {
  BlockSources sources;
  owner->crossfade.Sources(sources, n);
  return RenderVoice(out, n, sources, false);
}

bool Voice::RenderVoice(float* out, int n, const BlockSources& sources, bool accumulate) {
  BlockLevels levels;
  const bool sounding = BeginBlock(n, levels, false, nullptr, nullptr);
  return FinishBlock(out, n, levels, sources, accumulate, sounding);
}

bool Voice::BeginBlock(int n, BlockLevels& levels, bool mayDefer, bool* deferred, SharedAttack* shared) {
  if (deferred != nullptr) {
    *deferred = false;
  }
  ApplyDueEvent(n);
  if (frequency == 0.0) {
    return false;
  }
  const bool deferring = FillLevels(levels, n, mayDefer, shared);
  if (deferred != nullptr) {
    *deferred = deferring;
  }
  return true;
}

bool Voice::FinishBlock(float* out, int n, const BlockLevels& levels, const BlockSources& sources, bool accumulate,
                        bool sounding) {
  if (!sounding) {
    if (!accumulate) {
      std::fill(out, out + n, 0.0f);
    }
  } else {
    phaseIncrement = PhaseIncrement(frequency, owner->phaseScale);
    uint32_t glidePhases[kMaxVoiceBlock];
    PhaseRamp phases{nullptr, phase, phaseIncrement};
    if (glideRemaining != 0) {
      FillPhases(glidePhases, n);
      phases.given = glidePhases;
    } else {
      phase += static_cast<uint32_t>(n) * phaseIncrement;  // modulo 2^32
    }
    if (accumulate) {
      ReadBlock<true>(out, phases, levels, n, sources);
    } else {
      ReadBlock<false>(out, phases, levels, n, sources);
    }
  }

  if (envelope < kSilence) {
    frequency = 0.0;
  }
  return sounding;
}
