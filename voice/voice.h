// One voice: plays one track's notes at the internal rate (twice the host rate).
// The machine posts events into it; a block applies them when due and renders from the block's
// wavetable sources through the two-stage read, with envelope, glide and crossfade blend. A voice
// reads its machine only through the per-block settings record.
#pragma once

#include <cmath>
#include <cstdint>

#include "host/machine_contract.h"
#include "host/machine_interface.h"
#include "output/block.h"
#include "voice/envelope.h"
#include "voice/table_read.h"
#include "voice/vector_kernels.h"
#include "voice/wide_read.h"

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
constexpr int kKeepSustain = -1;  // pendingVelocity that leaves the sustain level alone

// What every voice of one block reads: the primary and secondary table and multiplier and, while
// a crossfade runs, the blend weights of the block's first blendLength samples. Built once per
// block by the machine's crossfade.
struct BlockSources {
  const int16_t* primary;
  int32_t primaryShape;
  const int16_t* secondary;
  int32_t secondaryShape;
  int blendLength;                   // 0 when no crossfade runs
  bool sidesIdentical;               // both sides give the same values: one read, and the blend adds only +0
  const float* weights;              // null when no blend needs them
  float ownWeights[kBlockInternal];  // for a remaining count outside a crossfade's range
  KeptPlanes* primaryPlanes;         // the AVX-512 read's planes of primary, kept by its owner
};

// The machine's settings as the voices of one block read them.
struct VoiceSettings {
  const float* tuning;     // indexed by note name − 1
  double phaseScale;       // phase increment per Hz
  int32_t samplesPerTick;  // at least 0
  EnvelopeSettings envelope;
  AttackCurve* attackCurve;  // the machine's, kept for envelope.attackLength
  KernelForm kernels;
};

struct Voice {
  int32_t velocity;
  double frequency;  // 0: silent
  uint32_t phase;
  uint32_t phaseIncrement;
  Envelope envelope;
  double glideFactor;
  int32_t glideRemaining;
  int32_t delayRemaining;  // internal samples; kNoEventPending when nothing waits
  int32_t pendingNote;
  int32_t pendingVelocity;
  int32_t pendingBendNote;
  int32_t pendingBendTime;  // 1/128 tick; 0 means one tick

  // [audio thread] replaces any event still pending; its delay starts anew.
  void PostEvent(int note, int noteVelocity, int delay, int bendNote, int bendTime);
  // Nothing to render: silent with no event pending. A block would only write zeros.
  bool Idle() const { return frequency == 0.0 && delayRemaining < 0; }

  // [audio thread] one block of n internal samples (at most kBlockInternal) of the first count
  // voices into sum: voice 0 writes it (zeros when silent), every other sounding voice adds to it
  // in order, as a separate buffer summed element by element would; idle voices are skipped.
  // True when a voice sounded.
  static bool RenderVoices(Voice* voices, int count, float* sum, int n, const BlockSources& sources,
                           const VoiceSettings& settings);

 private:
  enum class BlockStart { kSilent, kSounding, kDecayDeferred };
  enum class Mix { kWrite, kAdd };

  // Applies a due event and forms the block's envelope levels; with kAllowed, a decay through
  // the whole block is left to Envelope::DecayTogether. shared carries an attack curve between the
  // voices of one block.
  BlockStart BeginBlock(int n, BlockLevels& levels, const VoiceSettings& settings, SharedAttack* shared);
  // Reads the table, writes or adds the samples, and runs the silence test.
  void FinishBlock(float* out, int n, const BlockLevels& levels, const BlockSources& sources,
                   const ReadKernels& kernels, const VoiceSettings& settings, Mix mix, BlockStart start);
  // The reads of a block's voices: voice 0 writes the sum, every other sounding one adds to it.
  static void FinishBlocks(Voice* voices, int count, float* sum, int n, const BlockLevels* levels,
                           const BlockStart* start, const BlockSources& sources, const ReadKernels& kernels,
                           const VoiceSettings& settings);
  [[gnu::noinline]] static void FinishBlocksWide(Voice* voices, int count, float* sum, int n,
                                                 const BlockLevels* levels, const BlockStart* start,
                                                 const BlockSources& sources, const VoiceSettings& settings,
                                                 const DeferredDecays& decays);
  void Trigger(const VoiceSettings& settings);
  void ApplyDueEvent(int n, const VoiceSettings& settings);
  void FillPhases(uint32_t* phases, int n, double phaseScale);
  // The phases of the block's n samples (written to glidePhases while a glide runs), leaving the
  // phase and increment for the next block.
  ReadPhases AdvancePhases(int n, double phaseScale, uint32_t* glidePhases);
  // The end of every block: a level below the threshold silences the voice until its next note.
  void SilenceTest() {
    if (envelope.Level() < kSilenceLevel) {
      frequency = 0.0;
    }
  }
};
