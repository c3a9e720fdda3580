#include "voice/voice.h"

#include <algorithm>
#include <cmath>

#include "machine/synth_machine.h"

namespace {

constexpr float kOneTwelfth = 0.083333336f;
constexpr float kOctaveZeroC = 16.3516f;
constexpr float kPi = 3.1415927f;
constexpr float kBlendStep = 0.012271847f;  // pi / 256: the blend angle per internal sample
constexpr float kSilence = 0.00001f;

double PitchExponent(const float* tuning, int note) {
  const int octave = note >> 4;
  const int name = note & 15;
  return (static_cast<double>(12 * octave) + static_cast<double>(tuning[name - 1]) - 12.0) *
         static_cast<double>(kOneTwelfth);
}

inline float AttackLevel(float start, float phase) {
  // Formed in double from the float fields: the first levels of a slow attack are far below
  // what a single-precision cosine could resolve.
  const double s = start;
  return static_cast<float>(s + (1.0 - s) * (0.5 - 0.5 * std::cos(static_cast<double>(phase))));
}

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

bool Voice::RenderVoice(float* out, int n) {
  // An event is applied at the start of the call in which its delay runs out; one posted with
  // delay 0 at the start of the next call.
  if (delayRemaining > 0) {
    delayRemaining -= std::min(n, delayRemaining);
  }
  if (delayRemaining == 0) {
    Trigger();
    delayRemaining = kNoEventPending;
  }

  bool sounding = false;
  if (frequency == 0.0) {
    for (int i = 0; i < n; ++i) {
      out[i] = 0.0f;
    }
  } else {
    sounding = true;
    const double phaseScale = owner->phaseScale;
    phaseIncrement = PhaseIncrement(frequency, phaseScale);

    const int16_t* primary = owner->tableCurrent;
    int32_t primaryShape = owner->shapeCurrent;
    const int16_t* secondary = owner->incoming != nullptr ? owner->incoming : owner->tableCurrent;
    const int32_t secondaryShape = owner->shapeIncoming;
    const int32_t crossfadeRemaining = owner->crossfadeRemaining;
    bool crossfading = crossfadeRemaining != 0;
    float theta = static_cast<float>((128 - crossfadeRemaining) * 2) * kBlendStep;
    const int firstStretch = crossfading ? std::min(n, 2 * crossfadeRemaining) : n;

    for (int i = 0; i < n; ++i) {
      if (i == firstStretch && crossfading) {
        primary = secondary;
        primaryShape = secondaryShape;
        crossfading = false;
      }
      float x = static_cast<float>(Read(primary, primaryShape, phase)) * envelope;
      if (crossfading) {
        const float w = static_cast<float>(0.5 - 0.5 * std::cos(static_cast<double>(theta)));
        const float xs = static_cast<float>(Read(secondary, secondaryShape, phase)) * envelope;
        x = x + w * (xs - x);
        theta = theta + kBlendStep;
      }
      out[i] = x;
      phase += phaseIncrement;  // modulo 2^32

      if (releasing) {
        if (attackRemaining != 0) {
          envelope = AttackLevel(envelopeStart, attackPhase);  // a note-off freezes the attack
          attackRemaining = 0;
        }
        envelope = envelope * owner->releaseCoefficient;
      } else if (attackRemaining != 0) {
        envelope = AttackLevel(envelopeStart, attackPhase);
        attackRemaining = attackRemaining - 1;
        attackPhase = attackPhase + attackStep;
        if (attackRemaining == 0) {
          envelope = 1.0f;
        }
      } else {
        envelope = envelope + (sustainLevel - envelope) * owner->decayCoefficient;
      }

      if (glideRemaining != 0) {
        frequency = glideFactor * frequency;
        glideRemaining = glideRemaining - 1;
        phaseIncrement = PhaseIncrement(frequency, phaseScale);
      }
    }
  }

  if (envelope < kSilence) {
    frequency = 0.0;
  }
  return sounding;
}
