#include "voice/voice.h"

#include <algorithm>
#include <cmath>

#include "maths/elementary.h"
#include "voice/table_read.h"
#include "voice/wide_read.h"

namespace {

constexpr float kOneTwelfth = 0.083333336f;
constexpr float kOctaveZeroC = 16.3516f;

double PitchExponent(const float* tuning, int note) {
  const int octave = note >> 4;
  const int name = note & 15;
  return (static_cast<double>(12 * octave) + static_cast<double>(tuning[name - 1]) - 12.0) *
         static_cast<double>(kOneTwelfth);
}

}  // namespace

double NoteFrequency(const float* tuning, int note) {
  return Exp2(PitchExponent(tuning, note)) * static_cast<double>(kOctaveZeroC) * 0.5;
}

double BendFrequency(const float* tuning, int note) {
  const double e = static_cast<double>(static_cast<float>(PitchExponent(tuning, note)));
  return Exp2(e) * static_cast<double>(kOctaveZeroC) * 0.5;
}

void Voice::PostEvent(int note, int noteVelocity, int delay, int bendNote, int bendTime) {
  pendingNote = note;
  pendingVelocity = noteVelocity;
  delayRemaining = delay;
  pendingBendNote = bendNote;
  pendingBendTime = bendTime;
}

void Voice::Trigger(const VoiceSettings& settings) {
  const int64_t samplesPerTick = settings.samplesPerTick;
  // A bend time counts 1/128 tick; 0 and 128 both give one tick.
  const int64_t glideLength =
      pendingBendTime != 0 ? (samplesPerTick * pendingBendTime * 2) >> 7 : samplesPerTick * 2;

  // A note byte without one of the twelve names carries no pitch and is ignored like no note.
  const bool noteChange = pendingNote == kNoteOff || (pendingNote != 0 && HasNoteName(pendingNote));
  if (pendingNote == kNoteOff) {
    envelope.Release();
  } else if (noteChange) {
    frequency = NoteFrequency(settings.tuning, pendingNote);
    envelope.Attack(settings.envelope.attackLength);  // the oscillator's phase runs on
    glideRemaining = 0;
    glideFactor = 1.0;
  }
  if (noteChange && pendingVelocity != kKeepSustain) {
    envelope.SetSustain(pendingVelocity);
  }

  if (pendingBendNote == kBendStop) {
    glideRemaining = 0;
    glideFactor = 1.0;
  } else if (pendingBendNote != 0 && HasNoteName(pendingBendNote)) {
    glideRemaining = static_cast<int32_t>(std::min<int64_t>(glideLength, INT32_MAX));
    // A glide of no length, or on a silent voice, has nothing to move.
    glideFactor = 1.0;
    if (glideRemaining != 0 && frequency != 0.0) {
      const double target = BendFrequency(settings.tuning, pendingBendNote);
      glideFactor = Exp2(Log2(target / frequency) * (1.0 / static_cast<double>(glideRemaining)));
    }
  }
}

void Voice::ApplyDueEvent(int n, const VoiceSettings& settings) {
  // An event is applied at the start of the call in which its delay runs out; one posted with
  // delay 0 at the start of the next call.
  if (delayRemaining > 0) {
    delayRemaining -= std::min(n, delayRemaining);
  }
  if (delayRemaining == 0) {
    Trigger(settings);
    delayRemaining = kNoEventPending;
  }
}

// The phase of each sample while a glide runs: the increment follows the frequency per sample.
void Voice::FillPhases(uint32_t* phases, int n, double phaseScale) {
  uint32_t p = phase;
  int i = 0;
  if (glideRemaining != 0) {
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

// The phase of each sample of a block: a ramp from the block's first phase, or, while a glide
// runs, given per sample.
struct PhaseRamp : ReadPhases {
  uint32_t At(int i) const { return given != nullptr ? given[i] : start + static_cast<uint32_t>(i) * increment; }
};

// The first stage of the two-stage read for samples begin..end − 1. Run over the whole stretch
// before the second stage, so that the processor overlaps many samples' chains of dependent loads.
// With otherSecond, the same table's first lookup also gives the second phases for otherShape: a
// crossfade between two Shape values reads the first stage once.
template <bool kOther>
void SecondPhases(const PhaseRamp& phases, int begin, int end, const int16_t* table, int32_t shape,
                  uint32_t* second, int32_t otherShape = 0, uint32_t* otherSecond = nullptr) {
  int i = begin;
#if MORVENDA_VECTOR_KERNELS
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
template <ReadBlend kBlend, bool kAccumulate>
void ReadStretch(float* out, const PhaseRamp& phases, const BlockLevels& levels, const float* weights, int begin,
                 int end, const int16_t* table, int32_t shape, const int16_t* secondTable, int32_t secondShape,
                 KernelForm form, const TablePlanes* planes, const TablePlanes* secondPlanes) {
  uint32_t second[kBlockInternal];
  uint32_t secondOther[kBlockInternal];
#if MORVENDA_VECTOR_KERNELS
  if (form == KernelForm::kAvx512 && planes != nullptr) {
    // The wide form takes whole blocks, the four-sample one what remains.
    const WideStretch wide = {out,   levels.value, levels.held, weights,     kBlend, kAccumulate,
                              table, shape,        secondTable, secondShape, planes, secondPlanes};
    const ReadPhases ramp = {phases.given, phases.start, phases.increment};
    begin = ReadWideAvx512(wide, ramp, begin, end, second, secondOther);
  } else if (form == KernelForm::kAvx2 && (kBlend != ReadBlend::kTwoSides || secondTable == table)) {
    // A blend of two tables reads two first stages to memory and back; on the processors measured
    // the four-sample form does that faster.
    const WideStretch wide = {out,   levels.value, levels.held, weights,     kBlend,  kAccumulate,
                              table, shape,        secondTable, secondShape, nullptr, nullptr};
    const ReadPhases ramp = {phases.given, phases.start, phases.increment};
    begin = ReadWideAvx2(wide, ramp, begin, end, second, secondOther);
  }
#elif MORVENDA_NEON_KERNELS
  (void)planes;
  (void)secondPlanes;
  if (form == KernelForm::kNeon) {
    // Whole steps of four, the plain form what remains.
    const WideStretch wide = {out,   levels.value, levels.held, weights,     kBlend,  kAccumulate,
                              table, shape,        secondTable, secondShape, nullptr, nullptr};
    const ReadPhases ramp = {phases.given, phases.start, phases.increment};
    begin = ReadWideNeon(wide, ramp, begin, end, second, secondOther);
  }
#else
  (void)form;
  (void)planes;
  (void)secondPlanes;
#endif
  if constexpr (kBlend != ReadBlend::kTwoSides) {
    SecondPhases<false>(phases, begin, end, table, shape, second);
  } else if (secondTable == table) {
    SecondPhases<true>(phases, begin, end, table, shape, second, secondShape, secondOther);
  } else {
    SecondPhases<false>(phases, begin, end, table, shape, second);
    SecondPhases<false>(phases, begin, end, secondTable, secondShape, secondOther);
  }
  int i = begin;
#if MORVENDA_VECTOR_KERNELS
  for (; i + 4 <= end; i += 4) {
    const __m128 level = levels.held ? _mm_set1_ps(levels.value[0]) : _mm_loadu_ps(levels.value + i);
    const auto read = [i](const int16_t* t, const uint32_t* q) {
      return _mm_cvtepi32_ps(Lookup4(t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))));
    };
    __m128 x = _mm_mul_ps(read(table, second), level);
    if constexpr (kBlend == ReadBlend::kTwoSides) {
      const __m128 xs = _mm_mul_ps(read(secondTable, secondOther), level);
      x = _mm_add_ps(x, _mm_mul_ps(_mm_loadu_ps(weights + i), _mm_sub_ps(xs, x)));
    } else if constexpr (kBlend == ReadBlend::kIdenticalSides) {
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
    if constexpr (kBlend == ReadBlend::kTwoSides) {
      const float xs = static_cast<float>(Lookup(secondTable, secondOther[i])) * level;
      x = x + weights[i] * (xs - x);
    } else if constexpr (kBlend == ReadBlend::kIdenticalSides) {
      x = x + 0.0f;
    }
    out[i] = kAccumulate ? out[i] + x : x;
  }
}

template <bool kAccumulate>
void ReadBlock(float* out, const PhaseRamp& phases, const BlockLevels& levels, int n, const BlockSources& s,
               const ReadKernels& k) {
  if (s.blendLength == 0) {
    ReadStretch<ReadBlend::kNone, kAccumulate>(out, phases, levels, nullptr, 0, n, s.primary, s.primaryShape,
                                               s.primary, s.primaryShape, k.form, k.primary, k.primary);
    return;
  }
  const int blend = std::min(n, s.blendLength);
  if (s.sidesIdentical) {
    ReadStretch<ReadBlend::kIdenticalSides, kAccumulate>(out, phases, levels, nullptr, 0, blend, s.primary,
                                                         s.primaryShape, s.primary, s.primaryShape, k.form,
                                                         k.primary, k.primary);
  } else {
    ReadStretch<ReadBlend::kTwoSides, kAccumulate>(out, phases, levels, s.weights, 0, blend, s.primary,
                                                   s.primaryShape, s.secondary, s.secondaryShape, k.form,
                                                   k.primary, k.secondary);
  }
  // After the crossfade the secondary table and multiplier are the primary ones.
  ReadStretch<ReadBlend::kNone, kAccumulate>(out, phases, levels, nullptr, blend, n, s.secondary, s.secondaryShape,
                                             s.secondary, s.secondaryShape, k.form, k.secondary, k.secondary);
}

}  // namespace

bool Voice::RenderVoices(Voice* voices, int count, float* sum, int n, const BlockSources& sources,
                         const VoiceSettings& settings) {
  // Every voice forms its envelope levels first, and the decays that run through the block are
  // then formed side by side. An idle voice would only clear a buffer that is not summed.
  BlockLevels levels[kMaxTracks];
  BlockStart start[kMaxTracks];
  start[0] = BlockStart::kSilent;  // also for a count of 0
  int sounding = 0;
  Envelope* decaying[kMaxTracks];
  BlockLevels* decayLevels[kMaxTracks];
  int decayCount = 0;
  SharedAttack attack;
  settings.attackCurve->Select(settings.envelope.attackLength);
  for (int t = 0; t < count; ++t) {
    start[t] = BlockStart::kSilent;
    if (t == 0 || !voices[t].Idle()) {
      start[t] = voices[t].BeginBlock(n, levels[t], settings, &attack);
      sounding += start[t] != BlockStart::kSilent ? 1 : 0;
      if (start[t] == BlockStart::kDecayDeferred) {
        decaying[decayCount] = &voices[t].envelope;
        decayLevels[decayCount++] = &levels[t];
      }
    }
  }
  const DeferredDecays decays = {decaying, decayLevels, decayCount, settings.envelope.decayCoefficient};

  const bool anySounding = sounding > 0;
#if MORVENDA_VECTOR_KERNELS
  // With the table's planes kept, the AVX-512 read serves even a single voice, and every block;
  // the AVX2 form, which needs no planes, takes only its one-pass read of blocks without a blend.
  const bool wide = settings.kernels == KernelForm::kAvx512 ||
                    (settings.kernels == KernelForm::kAvx2 && sources.blendLength == 0);
  if (sounding > 0 && wide && n >= kBlockInternal) {
    FinishBlocksWide(voices, count, sum, n, levels, start, sources, settings, decays);
    return anySounding;
  }
#endif
  Envelope::DecayTogether(decays.envelopes, decays.levels, decays.count, n, settings.envelope);
  FinishBlocks(voices, count, sum, n, levels, start, sources, {settings.kernels, nullptr, nullptr}, settings);
  return anySounding;
}

void Voice::FinishBlocks(Voice* voices, int count, float* sum, int n, const BlockLevels* levels,
                         const BlockStart* start, const BlockSources& sources, const ReadKernels& kernels,
                         const VoiceSettings& settings) {
  voices[0].FinishBlock(sum, n, levels[0], sources, kernels, settings, Mix::kWrite, start[0]);
  for (int t = 1; t < count; ++t) {
    if (start[t] != BlockStart::kSilent) {
      voices[t].FinishBlock(sum, n, levels[t], sources, kernels, settings, Mix::kAdd, start[t]);
    }
  }
}

#if MORVENDA_VECTOR_KERNELS
void Voice::FinishBlocksWide(Voice* voices, int count, float* sum, int n, const BlockLevels* levels,
                             const BlockStart* start, const BlockSources& sources, const VoiceSettings& settings,
                             const DeferredDecays& decays) {
  const bool avx2 = settings.kernels == KernelForm::kAvx2;
  if (sources.blendLength != 0 || n != kBlockInternal) {
    // One set of planes per table serves every voice of the block: the primary's are kept, an
    // incoming table's are built in this frame, so that the other forms' blocks do not carry them.
    const TablePlanes& primary = sources.primaryPlanes->Of(sources.primary);
    ReadKernels kernels = {KernelForm::kAvx512, &primary, &primary};
    TablePlanes incoming;
    if (sources.secondary != sources.primary) {
      BuildPlanesAvx512(sources.secondary, incoming);
      kernels.secondary = &incoming;
    }
    Envelope::DecayTogether(decays.envelopes, decays.levels, decays.count, n, settings.envelope);
    FinishBlocks(voices, count, sum, n, levels, start, sources, kernels, settings);
    return;
  }
  // Without a blend, a whole block of every sounding voice is read from the table's kept planes
  // and summed in registers; up to four deferred decays are formed between the voices' reads,
  // more (side by side in groups) before them.
  DeferredDecays between = decays;
  if (decays.count > kDecayLanes) {
    Envelope::DecayTogether(decays.envelopes, decays.levels, decays.count, n, settings.envelope);
    between.count = 0;
  }
  uint32_t glidePhases[kMaxTracks][kBlockInternal];  // only a gliding voice's row is written
  WideVoice wide[kMaxTracks];
  int reading = 0;
  for (int t = 0; t < count; ++t) {
    if (start[t] != BlockStart::kSilent) {
      wide[reading] = {voices[t].AdvancePhases(n, settings.phaseScale, glidePhases[reading]), levels[t].value,
                       levels[t].held};
      ++reading;
    }
  }
  if (avx2) {
    ReadVoicesAvx2(sources.primary, sources.primaryShape, wide, reading, start[0] != BlockStart::kSilent, between,
                   sum);
  } else {
    ReadVoicesAvx512(sources.primaryPlanes->Of(sources.primary), sources.primaryShape, wide, reading,
                     start[0] != BlockStart::kSilent, between, sum);
  }
  for (int t = 0; t < count; ++t) {
    if (start[t] != BlockStart::kSilent) {
      voices[t].SilenceTest();
    }
  }
}
#endif

Voice::BlockStart Voice::BeginBlock(int n, BlockLevels& levels, const VoiceSettings& settings,
                                    SharedAttack* shared) {
  ApplyDueEvent(n, settings);
  if (frequency == 0.0) {
    return BlockStart::kSilent;
  }
  const bool deferred =
      envelope.Fill(levels, n, settings.envelope, DecayDeferral::kAllowed, shared, settings.attackCurve);
  return deferred ? BlockStart::kDecayDeferred : BlockStart::kSounding;
}

void Voice::FinishBlock(float* out, int n, const BlockLevels& levels, const BlockSources& sources,
                        const ReadKernels& kernels, const VoiceSettings& settings, Mix mix, BlockStart start) {
  if (start == BlockStart::kSilent) {
    if (mix == Mix::kWrite) {
      std::fill(out, out + n, 0.0f);
    }
  } else {
    uint32_t glidePhases[kBlockInternal];
    const PhaseRamp phases{AdvancePhases(n, settings.phaseScale, glidePhases)};
    if (mix == Mix::kAdd) {
      ReadBlock<true>(out, phases, levels, n, sources, kernels);
    } else {
      ReadBlock<false>(out, phases, levels, n, sources, kernels);
    }
  }

  SilenceTest();
}

ReadPhases Voice::AdvancePhases(int n, double phaseScale, uint32_t* glidePhases) {
  phaseIncrement = PhaseIncrement(frequency, phaseScale);
  ReadPhases phases{nullptr, phase, phaseIncrement};
  if (glideRemaining != 0) {
    FillPhases(glidePhases, n, phaseScale);
    phases.given = glidePhases;
  } else {
    phase += static_cast<uint32_t>(n) * phaseIncrement;  // modulo 2^32
  }
  return phases;
}
