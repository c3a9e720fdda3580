#include "voice/envelope.h"

#include <algorithm>
#include <cmath>

#include "maths/elementary.h"
#include "voice/decay_lanes.h"
#include "voice/vector_kernels.h"

#if MORVENDA_VECTOR_KERNELS
#include <xmmintrin.h>
#endif

namespace {

constexpr float kPi = 3.1415927f;

// The exponent of a Decay or Release value: (128 − value)² / 128 in float. The difference is
// formed in double, so that any int32 a text is asked for stays defined; it is exact for bytes.
float CurveExponent(int32_t value) {
  const float f = static_cast<float>(128.0 - static_cast<double>(value));
  return f * f / 128.0f;
}

// Internal samples until the distance to the target has shrunk to 30 %, in milliseconds.
double ThirtyPercentTime(double base, int32_t value, int32_t sampleRate) {
  const double g = Exp2(Log2(base) * static_cast<double>(CurveExponent(value)));
  return Log2(0.3) / Log2(g) * 500.0 / sampleRate;  // the ratio of two logarithms, in any base
}

// The raised cosine of the attack at a phase, in double.
inline double RaisedCosine(float phase) { return 0.5 - 0.5 * Cosine(static_cast<double>(phase)); }

inline float AttackLevel(float start, double curve) {
  // Formed in double from the float fields: the first levels of a slow attack are far below
  // what a single-precision cosine could resolve.
  const double s = start;
  return static_cast<float>(s + (1.0 - s) * curve);
}

}  // namespace

int32_t AttackLength(int32_t sampleRate, int value) {
  // Wider than 32 bits so that the length holds at any rate; equal to the 32-bit form below 131072 Hz.
  const int64_t length = static_cast<int64_t>(sampleRate) * value * value / 44100 + 1;
  return static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
}

float DecayCoefficient(int value) {
  // 1 − 0.99999^e as −(2^(e·log2 0.99999) − 1): the small difference keeps its last places.
  return static_cast<float>(-Exp2Minus1(Log2(0.99999) * static_cast<double>(CurveExponent(value))));
}

float ReleaseCoefficient(int value) {
  return static_cast<float>(Exp2(Log2(0.9999) * static_cast<double>(CurveExponent(value))));
}

double AttackMilliseconds(int32_t value) {
  // 0.000011337868 is 1/88200 as a float.
  const double samples = static_cast<double>(value) * value + 1.0;
  return samples * static_cast<double>(0.000011337868f) * 1000.0;
}

double DecayMilliseconds(int32_t value, int32_t sampleRate) {
  return ThirtyPercentTime(0.99999, value, sampleRate);
}

double ReleaseMilliseconds(int32_t value, int32_t sampleRate) {
  return ThirtyPercentTime(0.9999, value, sampleRate);
}

bool AttackCurve::Serves(int32_t length, float step, int32_t begin, int32_t end) {
  if (length != length_ || end > kCapacity || begin > filled_) {
    return false;
  }
  if (filled_ == 0) {
    step_ = step;
  } else if (step != step_) {
    return false;
  }
  for (; filled_ < end; ++filled_) {
    curve_[filled_] = RaisedCosine(phase_[filled_]);
    phase_[filled_ + 1] = phase_[filled_] + step_;
  }
  return true;
}

void Envelope::Reset() {
  releasing_ = true;
  attackRemaining_ = 0;
  attackLength_ = 0;
  start_ = 0.0f;
  level_ = 0.0f;
  // Always written before they are read; cleared so that a voice's state is fully defined.
  sustain_ = 0.0f;
  attackStep_ = 0.0f;
  attackPhase_ = 0.0f;
}

void Envelope::Attack(int32_t attackLength) {
  releasing_ = false;
  start_ = level_;
  attackPhase_ = 0.0f;
  attackRemaining_ = attackLength;
  attackLength_ = attackLength;
  attackStep_ = kPi / static_cast<float>(attackLength);
}

void Envelope::SetSustain(int velocity) {
  const float level = static_cast<float>(velocity) * 0.0078125f;
  sustain_ = level * level;
}

float Envelope::AttackLevelNow() const { return AttackLevel(start_, RaisedCosine(attackPhase_)); }

bool Envelope::Fill(BlockLevels& blockLevels, int n, const EnvelopeSettings& settings, DecayDeferral deferral,
                    SharedAttack* shared, AttackCurve* kept) {
  float* levels = blockLevels.value;
  blockLevels.held = false;
  float level = level_;
  int i = 0;
  if (releasing_) {
    const float coefficient = settings.releaseCoefficient;
    if (attackRemaining_ != 0 && n > 0) {
      levels[i++] = level;
      level = AttackLevelNow() * coefficient;  // a note-off freezes the attack
      attackRemaining_ = 0;
    }
    for (; i < n; ++i) {
      levels[i] = level;
      level = level * coefficient;
    }
    level_ = level;
    return false;
  }
  if (attackRemaining_ != 0) {
    float phase = attackPhase_;
    int32_t remaining = attackRemaining_;
    const int steps = static_cast<int>(std::min<int32_t>(n, remaining));
    const int32_t begin = attackLength_ - remaining;  // the steps already taken
    if (steps > 0 && kept != nullptr && kept->Serves(attackLength_, attackStep_, begin, begin + steps)) {
      // Each level from the kept curve, formed as below; separate loops let the conversions run
      // side by side.
      const double* c = kept->Curve() + begin;
      levels[0] = level;
      for (i = 1; i < steps; ++i) {
        levels[i] = AttackLevel(start_, c[i - 1]);
      }
      level = AttackLevel(start_, c[steps - 1]);
      phase = kept->Phase()[begin + steps];
      remaining -= steps;
    } else if (shared != nullptr && shared->Matches(attackStep_, phase, remaining)) {
      // Notes started together with one attack length share the curve; only the start differs.
      for (; i < steps; ++i) {
        levels[i] = level;
        level = AttackLevel(start_, shared->curve[i]);
      }
      phase = shared->phaseAfter;
      remaining -= steps;
    } else {
      const bool keep = shared != nullptr && shared->steps == 0;
      for (; i < steps; ++i) {
        levels[i] = level;
        const double curve = RaisedCosine(phase);
        level = AttackLevel(start_, curve);
        remaining = remaining - 1;
        phase = phase + attackStep_;
        if (keep) {
          shared->curve[i] = curve;
        }
      }
      if (keep) {
        shared->Keep(attackStep_, attackPhase_, attackRemaining_, steps, phase);
      }
    }
    if (remaining == 0) {
      level = 1.0f;
    }
    attackPhase_ = phase;
    attackRemaining_ = remaining;
  }
  // Decay and sustain: a one-pole approach that in single precision comes to rest at a level
  // where a step no longer changes it; from there the level holds exactly.
  const float target = sustain_;
  const float coefficient = settings.decayCoefficient;
  const bool resting = level + (target - level) * coefficient == level;
  if (i == 0 && resting) {
    levels[0] = level;  // the whole block holds the level
    blockLevels.held = true;
    return false;
  }
  if (deferral == DecayDeferral::kAllowed && i == 0 && n > 0) {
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
  level_ = level;
  return false;
}

#if MORVENDA_VECTOR_KERNELS
namespace {
struct Sse2Lanes {};  // this file's own copy of the decay lanes
}  // namespace

// kGroups groups of four envelopes side by side, so that their chains of dependent steps overlap.
// The number of groups is fixed at compile time, so that every group's level stays in a register.
template <int kGroups>
void Envelope::DecayGroups(Envelope* const* envelopes, BlockLevels* const* levels, int count, int n,
                           float decayCoefficient) {
  DecayLanes<Sse2Lanes> groups[kGroups];
  for (int g = 0; g < kGroups; ++g) {
    const int first = DecayLanes<Sse2Lanes>::kLanes * g;
    groups[g].Start(envelopes + first, levels + first, std::min(DecayLanes<Sse2Lanes>::kLanes, count - first), n,
                    decayCoefficient);
  }
  for (int i = 0; i < n; i += DecayLanes<Sse2Lanes>::kLanes) {
    for (int g = 0; g < kGroups; ++g) {
      groups[g].Step();
    }
  }
  for (int g = 0; g < kGroups; ++g) {
    groups[g].Finish();
  }
}
#endif

void Envelope::DecayTogether(Envelope* const* envelopes, BlockLevels* const* levels, int count, int n,
                             const EnvelopeSettings& settings) {
#if MORVENDA_VECTOR_KERNELS
  const float c = settings.decayCoefficient;
  if (count >= 2) {
    switch ((count + 3) / 4) {
      case 1: DecayGroups<1>(envelopes, levels, count, n, c); return;
      case 2: DecayGroups<2>(envelopes, levels, count, n, c); return;
      case 3: DecayGroups<3>(envelopes, levels, count, n, c); return;
      case 4: DecayGroups<4>(envelopes, levels, count, n, c); return;
      default: break;  // more envelopes than tracks do not occur
    }
  }
#endif
  for (int v = 0; v < count; ++v) {
    envelopes[v]->Fill(*levels[v], n, settings, DecayDeferral::kNever, nullptr);
  }
}
