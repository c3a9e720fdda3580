// One voice: plays one track's notes at the internal rate (twice the host rate).
// The machine posts events into it; RenderVoice applies them when due and renders a block from
// the owner's wavetables through the two-stage read, with envelope, glide and crossfade blend.
#pragma once

#include <cmath>
#include <cstdint>

#include "voice/table_read.h"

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

constexpr int kNoEventPending = -1;
constexpr int kMaxVoiceBlock = 64;  // internal samples of one block
constexpr int kKeepSustain = -1;  // pendingVelocity that leaves sustainLevel alone
constexpr int kNoteOff = 255;
constexpr int kBendStop = 255;

// What every voice of one block reads: the primary and secondary table and multiplier and, while
// a crossfade runs, the blend weights of the block's first blendLength samples. Built once per
// block by the owner's crossfade.
struct BlockSources {
  const int16_t* primary;
  int32_t primaryShape;
  const int16_t* secondary;
  int32_t secondaryShape;
  int blendLength;     // 0 when no crossfade runs
  bool sidesIdentical; // both sides give the same values: one read, and the blend adds only +0
  const float* weights;  // null when no blend needs them
  float ownWeights[kMaxVoiceBlock];  // for a remaining count outside a crossfade's range
};

// The envelope level that scales each sample of a block; a held level (a decay at rest) is given
// once, in value[0], for every sample.
struct BlockLevels {
  float value[kMaxVoiceBlock];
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
  double curve[kMaxVoiceBlock];

  bool Matches(float s, float p, int32_t r) const { return steps != 0 && s == step && p == phase && r == remaining; }
  void Keep(float s, float p, int32_t r, int n, float after) {
    step = s;
    phase = p;
    remaining = r;
    steps = n;
    phaseAfter = after;
  }
};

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
  // [audio thread] renders n internal samples (at most kMaxVoiceBlock) into out; false when it
  // wrote silence.
  bool RenderVoice(float* out, int n);
  // [audio thread] the same with the block's shared sources; with accumulate, a sounding voice
  // adds its samples to out and a silent one leaves out alone.
  bool RenderVoice(float* out, int n, const BlockSources& sources, bool accumulate);
  // Nothing to render: silent with no event pending. RenderVoice would only write zeros.
  bool Idle() const { return frequency == 0.0 && delayRemaining < 0; }

  // RenderVoice in three steps, so that a machine can form the decays of many voices together:
  // BeginBlock applies a due event and forms the block's envelope levels (the level that scales
  // each sample); with mayDefer, a decay that runs through the whole block is left to DecayTogether
  // and *deferred is set. FinishBlock then reads the table, writes or adds the samples and runs the
  // silence test. Each returns whether the voice sounds in this block. shared, if given, carries
  // an attack curve between the voices of one block.
  bool BeginBlock(int n, BlockLevels& levels, bool mayDefer, bool* deferred, SharedAttack* shared);
  bool FinishBlock(float* out, int n, const BlockLevels& levels, const BlockSources& sources, bool accumulate,
                   bool sounding);
  // The deferred decays of count voices over n samples, four voices to a vector: each lane takes
  // exactly the float steps of one voice's own decay.
  static void DecayTogether(Voice* const* voices, BlockLevels* const* levels, int count, int n);

 private:
  void Trigger();
  void ApplyDueEvent(int n);
  bool FillLevels(BlockLevels& blockLevels, int n, bool mayDefer, SharedAttack* shared);
  void FillPhases(uint32_t* phases, int n);
};
