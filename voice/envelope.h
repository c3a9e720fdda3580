// The level that scales a voice's samples: a raised-cosine attack from the level the note found
// up to exactly 1, a one-pole decay towards the sustain level that comes to rest where a step no
// longer changes it, and a geometric release after a note-off. Each stage runs its own loop with
// its own float operations; the decays of many voices can run side by side, and notes started
// together share one attack curve. Also the settings' formulas and the texts that invert them.
#pragma once

#include <cstdint>

#include "output/block.h"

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

// The attack curve of the machine's attack length, kept across blocks and notes: every note of one
// length steps through the same float phases, so each step's double cosine is computed once, by
// the first note to reach it, and read by every later one. Filled on the audio thread as the
// leading note advances (no more work per block than one note's own curve), in fixed storage:
// enough for the slowest attack at 48000 Hz (AttackLength(48000, 128) steps), 12 bytes a step,
// 214 KB in all. Longer attacks compute their steps past that as before.
class AttackCurve {
 public:
  static constexpr int32_t kCapacity = 17834;

  // [any thread] nothing kept.
  void Reset() {
    length_ = 0;
    filled_ = 0;
  }
  // [audio thread] keeps the curve of attacks of length (forgetting any other).
  void Select(int32_t length) {
    if (length != length_) {
      length_ = length;
      filled_ = 0;
      phase_[0] = 0.0f;
    }
  }
  // [audio thread] whether steps begin..end − 1 of an attack of length are kept, after computing
  // any of them the leading note reaches first; step k's level uses Curve()[k], and Phase()[k] is
  // the phase before step k.
  bool Serves(int32_t length, float step, int32_t begin, int32_t end);
  const double* Curve() const { return curve_; }
  const float* Phase() const { return phase_; }

 private:
  int32_t length_ = 0;
  int32_t filled_ = 0;  // steps 0..filled_ − 1 are kept, and phase_[filled_]
  float step_ = 0.0f;
  double curve_[kCapacity];
  float phase_[kCapacity + 1];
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
  // left to DecayTogether; the levels are then not formed yet. An attack of the length kept
  // reads its levels from there.
  bool Fill(BlockLevels& levels, int n, const EnvelopeSettings& settings, DecayDeferral deferral,
            SharedAttack* shared, AttackCurve* kept = nullptr);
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
  template <class>
  friend class DecayLanes;
  template <int kGroups>
  static void DecayGroups(Envelope* const* envelopes, BlockLevels* const* levels, int count, int n,
                          float decayCoefficient);

  float level_;
  float start_;  // the level the attack started from
  float sustain_;
  bool releasing_;
  int32_t attackRemaining_;
  int32_t attackLength_;  // of the running attack
  float attackStep_;
  float attackPhase_;
};
