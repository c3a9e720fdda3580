// The level that scales a voice's samples: a raised-cosine attack from the level the note found
// up to exactly 1, a one-pole decay towards the sustain level that comes to rest where a step no
// longer changes it, and a geometric release after a note-off. Each stage runs its own loop with
// its own float operations; the decays of many voices can run side by side, and notes started
// together share one attack curve. Also the settings' formulas and the texts that invert them.
#pragma once

#include <cstdint>

#include "machine/constants.h"

// The machine's envelope settings, as one block reads them.
struct EnvelopeSettings {
  int32_t attackLength;      // internal samples, at least 1
  float decayCoefficient;    // per internal sample
  float releaseCoefficient;  // per internal sample
};

// Attack length in internal samples of an Attack value at a host rate.
int32_t AttackLength(int32_t sampleRate, int value);
// Per-internal-sample coefficients of a Decay or Release value.
float DecayCoefficient(int value);
float ReleaseCoefficient(int value);
// What the value texts show, in milliseconds: the attack length at 44100 Hz, and the time until
// the distance to the target has shrunk to 30 % at a rate. Defined for any int32 a host passes.
double AttackMilliseconds(int32_t value);
double DecayMilliseconds(int32_t value, int32_t sampleRate);
double ReleaseMilliseconds(int32_t value, int32_t sampleRate);

// The envelope level that scales each sample of a block; a held level (a decay at rest) is given
// once, in value[0], for every sample.
struct BlockLevels {
  float value[kBlockInternal];
  bool held;
  float At(int i) const { return held ? value[0] : value[i]; }
};

// The attack curve of one block, kept by the first voice that computes it, for the other voices
// whose attack stands at the same place with the same step: notes started together.
struct SharedAttack {
  float step;
  float phase;
  int32_t remaining;
  int steps = 0;  // 0: nothing kept yet
  float phaseAfter;
  double curve[kBlockInternal];

  bool Matches(float s, float p, int32_t r) const {
    return steps != 0 && s == step && p == phase && r == remaining;
  }
  void Keep(float s, float p, int32_t r, int n, float after) {
    step = s;
    phase = p;
    remaining = r;
    steps = n;
    phaseAfter = after;
  }
};

// Whether a decay that runs through the whole block may be left to DecayTogether.
enum class DecayDeferral { kNever, kAllowed };

class Envelope {
 public:
  // [host set-up] silent and released.
  void Reset();
  // [audio thread] a note: the attack starts from the current level.
  void Attack(int32_t attackLength);
  // [audio thread] a note-off: the release starts from the current level, freezing an attack.
  void Release() { releasing_ = true; }
  // [audio thread] the level the decay approaches, from a velocity 0..128; the attack always
  // peaks at 1.
  void SetSustain(int velocity);

  // [audio thread] levels of n internal samples (at most kBlockInternal): levels[i] is the
  // level left by sample i − 1. True when, with kAllowed, a decay through the whole block was
  // left to DecayTogether; the levels are then not formed yet.
  bool Fill(BlockLevels& levels, int n, const EnvelopeSettings& settings, DecayDeferral deferral,
            SharedAttack* shared);
  // [audio thread] the deferred decays of count envelopes over n samples, four to a vector: each
  // lane takes exactly the float steps of one envelope's own decay.
  static void DecayTogether(Envelope* const* envelopes, BlockLevels* const* levels, int count, int n,
                            const EnvelopeSettings& settings);

  float Level() const { return level_; }
  bool Releasing() const { return releasing_; }
  float SustainLevel() const { return sustain_; }
  float AttackStart() const { return start_; }
  float AttackPhase() const { return attackPhase_; }
  int32_t AttackRemaining() const { return attackRemaining_; }
  // The attack's level at its current phase, as a note-off would freeze it.
  float AttackLevelNow() const;
  // For tests and benchmarks: ends any attack and stands at level.
  void Place(float level) {
    attackRemaining_ = 0;
    level_ = level;
  }

 private:
  float level_;
  float start_;  // the level the attack started from
  float sustain_;
  bool releasing_;
  int32_t attackRemaining_;
  float attackStep_;
  float attackPhase_;
};
