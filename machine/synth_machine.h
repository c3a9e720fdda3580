// The machine object a host gets from CreateMachine: the value blocks the host writes into, the
// settings derived from them, the crossfade with the two wavetables, the 16 voices and the output
// filter. Its operations and its audio loop (machine/render.cpp) are the whole machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/machine_interface.h"
#include "machine/constants.h"
#include "machine/crossfade.h"
#include "output/output_filter.h"
#include "voice/voice.h"

// One track's 5-byte record, in description order.
struct TrackValues {
  uint8_t note;
  uint8_t velocity;
  uint8_t delay;
  uint8_t bend;
  uint8_t bendTime;
};
static_assert(sizeof(TrackValues) == kTrackParameterCount);
static_assert(offsetof(TrackValues, note) == kNote - kNote &&
              offsetof(TrackValues, velocity) == kVelocity - kNote &&
              offsetof(TrackValues, delay) == kDelay - kNote && offsetof(TrackValues, bend) == kBend - kNote &&
              offsetof(TrackValues, bendTime) == kBendTime - kNote);

// The host-written blocks, byte-packed and consecutive. The lead byte places the blocks so that
// the attribute values, which directly follow the 87 bytes of the other two, are int32-aligned.
struct ValueBlocks {
  uint8_t lead;
  uint8_t global[kGlobalParameterCount];
  TrackValues track[kMaxTracks];
  int32_t attributes[kAttributeCount];
};
static_assert(offsetof(ValueBlocks, global) == 1);
static_assert(offsetof(ValueBlocks, track) == 8);
static_assert(offsetof(ValueBlocks, attributes) == 88);
static_assert(sizeof(ValueBlocks) == 136);

// Tuning of note name k (1..12) from its attribute value: semitones above C, shifted by
// (attribute − 12000) tenths of a cent.
float TuningValue(int32_t attribute, int name);

class SynthMachine final : public MachineBase {
 public:
  SynthMachine();
  ~SynthMachine() = default;
#if MACHINE_TABLE_DESTROY
  void* Destroy(uint32_t flags) override;
#endif

  void Setup(void* stream) override;
  void ApplyTick() override;
  bool Render(float* samples, int32_t count, int32_t mode) override;
  void StopAll() override;
  void ApplyAttributes() override;
  void RunCommand(int32_t index) override;
  void SetTrackCount(int32_t count) override;
  const char* ValueText(int32_t parameter, int32_t value) override;

  // [host set-up] the state CreateMachine gives, in the same storage: the value blocks empty, the
  // attributes at their defaults, the tables ramps and the filters clear. The timing pointer and
  // the host's data stay; Setup follows, as after construction.
  void Reset();

  // A rate below kMinSampleRate (a host that has not filled the record yet) is taken as that
  // minimum, so that every derived setting stays finite and the DC blocker stable.
  int32_t SampleRate() const;
  // A negative tick length from a misbehaving host counts as 0: no delay, no glide.
  int32_t SamplesPerTick() const { return timing->samplesPerTick > 0 ? timing->samplesPerTick : 0; }

 private:
  friend struct MachineFields;  // the tests' and benchmarks' view of the state (tests/machine_fields.h)

  // What the voices read in a block, from the settings and the timing record as they stand.
  VoiceSettings Settings() {
    return {tuning,       phaseScale, SamplesPerTick(), {attackLength, decayCoefficient, releaseCoefficient},
            &attackCurve, kernels};
  }

  ValueBlocks blocks;
  float tuning[kAttributeCount];  // index: note name − 1
  int32_t waveform;
  int32_t strength;
  int32_t lowpassBins;
  int32_t shapeTarget;
  int32_t attackLength;
  float decayCoefficient;
  float releaseCoefficient;
  bool regeneratePending;
  int32_t trackCount;
  Voice voices[kMaxTracks];
  Crossfade crossfade;
  bool outputSilent;
  OutputFilter output;

  // Per machine rather than per process, so that machines at different rates in one process
  // each keep their pitch. phaseScale, the output filter and attackLength follow the rate: they are
  // derived again when the host changes the rate after Setup.
  double phaseScale;
  int32_t derivedSampleRate;
  int32_t attackValue;                       // the Attack value attackLength was derived from
  int32_t tunedAttributes[kAttributeCount];  // attribute values the tuning was built from
  // Every used voice was idle when the last Render looked, and no event has been posted and the
  // track count has not changed since: only those make a silent voice sound again.
  bool voicesKnownIdle;
  // Last, so that the fields the audio loop reads stay together.
  KernelForm kernels;  // the widest vector form the processor runs, chosen at construction
  AttackCurve attackCurve;

  void DeriveRateSettings(int32_t sampleRate);
  void ApplyGlobal(int parameter, int value);
  void ApplyTracks();
  bool AllVoicesIdle() const;
  bool QuietCall(int32_t count) const;
  // Render's work when the call is not a quiet one; kept out of line so that a quiet call sets
  // up no frame.
  [[gnu::noinline]] bool RenderBlocks(float* samples, int32_t count);
  bool RenderBlock(float* out, int count, int used);
};
