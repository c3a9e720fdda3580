// The machine's state behind its operations, for the checks of voices, crossfade and derived
// settings that a host cannot observe, and for the benchmarks that place a voice or a fade. Only
// what those need is in view.
#pragma once

#include "machine/synth_machine.h"

struct MachineFields {
  explicit MachineFields(SynthMachine& m)
      : machine(m),
        blocks(m.blocks),
        tuning(m.tuning),
        waveform(m.waveform),
        strength(m.strength),
        lowpassBins(m.lowpassBins),
        shapeTarget(m.shapeTarget),
        attackLength(m.attackLength),
        decayCoefficient(m.decayCoefficient),
        releaseCoefficient(m.releaseCoefficient),
        regeneratePending(m.regeneratePending),
        trackCount(m.trackCount),
        voices(m.voices),
        crossfade(m.crossfade),
        outputSilent(m.outputSilent),
        output(m.output),
        phaseScale(m.phaseScale),
        kernels(m.kernels) {}

  // [audio thread] n internal samples (at most kBlockInternal) of track t's voice alone, as the
  // machine's next block would render it; false when it wrote silence.
  bool RenderVoiceAlone(int t, float* out, int n) {
    BlockSources sources;
    crossfade.Sources(sources, n);
    return Voice::RenderVoices(&voices[t], 1, out, n, sources, machine.Settings());
  }

  SynthMachine& machine;
  ValueBlocks& blocks;
  float (&tuning)[kAttributeCount];
  int32_t& waveform;
  int32_t& strength;
  int32_t& lowpassBins;
  int32_t& shapeTarget;
  int32_t& attackLength;
  float& decayCoefficient;
  float& releaseCoefficient;
  bool& regeneratePending;
  int32_t& trackCount;
  Voice (&voices)[kMaxTracks];
  Crossfade& crossfade;
  bool& outputSilent;
  OutputFilter& output;
  double& phaseScale;
  KernelForm& kernels;
};
