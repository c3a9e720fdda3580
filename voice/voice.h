// One voice: plays one track's notes at the internal rate (twice the host rate).
// The machine posts events into it; RenderVoice applies them when due and renders a block from
// the owner's wavetables through the two-stage read, with envelope, glide and crossfade blend.
#pragma once

#include <cmath>
#include <cstdint>

class SynthMachine;

// Pitch in Hz of a note byte (octave in the high nibble, name 1..12 in the low) on a tuning table
// indexed by name − 1. The bend target rounds the exponent to single precision first.
double NoteFrequency(const float* tuning, int note);
double BendFrequency(const float* tuning, int note);
// A note byte whose low nibble names one of the twelve notes; anything else carries no pitch.
inline bool HasNoteName(int note) { return (note & 15) >= 1 && (note & 15) <= 12; }

// Phase increment per internal sample for a frequency, truncated and kept modulo 2^32.
inline uint32_t PhaseIncrement(double frequency, double phaseScale) {
  const double increment = frequency * phaseScale;
  constexpr double kSignedLimit = 9223372036854775808.0;  // 2^63
  if (std::fabs(increment) < kSignedLimit) {
    return static_cast<uint32_t>(static_cast<int64_t>(increment));
  }
  // Only tuning attributes far outside their range reach this: the pitch overflows, or a glide
  // divides infinities. The increment stays modulo 2^32 where finite and is 0 where not, so that
  // the voice plays a defined, bounded signal.
  if (!std::isfinite(increment)) {
    return 0;
  }
  return static_cast<uint32_t>(static_cast<int64_t>(std::fmod(increment, 4294967296.0)));
}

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

// The two-stage read: the wave's own value, times the Shape multiplier, is the second phase,
// centred by 2^31 and wrapped modulo 2^32 in unsigned arithmetic.
inline int16_t Read(const int16_t* table, int32_t multiplier, uint32_t phase) {
  const uint32_t second = static_cast<uint32_t>(static_cast<int32_t>(Lookup(table, phase))) *
                              static_cast<uint32_t>(multiplier) -
                          0x80000000u;
  return Lookup(table, second);
}

constexpr int kNoEventPending = -1;
constexpr int kKeepSustain = -1;  // pendingVelocity that leaves sustainLevel alone
constexpr int kNoteOff = 255;
constexpr int kBendStop = 255;

struct Voice {
  int32_t velocity;
  double frequency;  // 0: silent
  uint32_t phase;
  uint32_t phaseIncrement;
  bool releasing;
  float envelopeStart;
  float envelope;
  float sustainLevel;
  double glideFactor;
  int32_t glideRemaining;
  int32_t attackRemaining;
  float attackStep;
  float attackPhase;
  int32_t delayRemaining;  // internal samples; kNoEventPending when nothing waits
  int32_t pendingNote;
  int32_t pendingVelocity;
  int32_t pendingBendNote;
  int32_t pendingBendTime;  // 1/128 tick; 0 means one tick
  SynthMachine* owner;

  // [audio thread] replaces any event still pending; its delay starts anew.
  void PostEvent(int note, int velocity, int delay, int bendNote, int bendTime);
  // [audio thread] renders n internal samples into out; false when it wrote silence.
  bool RenderVoice(float* out, int n);

 private:
  void Trigger();
};
