// The machine's audio loop: starts pending wave changes, mixes the used voices at the internal
// rate in blocks of at most 32 output samples, decimates, removes DC and reports silence.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "machine/synth_machine.h"

namespace {
constexpr int kBlockOutput = 32;                 // output samples per block
constexpr int kBlockInternal = 2 * kBlockOutput;  // internal samples per block
constexpr float kSilence = 0.00001f;
}  // namespace

bool SynthMachine::AllVoicesIdle() const {
  for (int t = 0; t < trackCount; ++t) {
    if (!voices[t].Idle()) {
      return false;
    }
  }
  return true;
}

// Renders one block of count output samples; true when a voice sounded in it.
bool SynthMachine::RenderBlock(float* out, int count) {
  float sum[kBlockInternal];
  const int n = 2 * count;
  BlockSources sources;
  crossfade.Sources(sources, n);

  // Every voice forms its envelope levels first, and the decays that run through the block are
  // then formed side by side. Voice 0 writes the sum (zeros when silent); every other sounding
  // voice adds to it in track order, as a separate buffer summed element by element would. An
  // idle voice would only clear a buffer that is not summed, so it is skipped.
  BlockLevels levels[kMaxTracks];
  bool sounding[kMaxTracks];
  Voice* decaying[kMaxTracks];
  BlockLevels* decayLevels[kMaxTracks];
  int decayCount = 0;
  SharedAttack attack;
  for (int t = 0; t < trackCount; ++t) {
    sounding[t] = false;
    if (t == 0 || !voices[t].Idle()) {
      bool deferred = false;
      sounding[t] = voices[t].BeginBlock(n, levels[t], true, &deferred, &attack);
      if (deferred) {
        decaying[decayCount] = &voices[t];
        decayLevels[decayCount++] = &levels[t];
      }
    }
  }
  Voice::DecayTogether(decaying, decayLevels, decayCount, n);

  bool anySounding = voices[0].FinishBlock(sum, n, levels[0], sources, false, sounding[0]);
  for (int t = 1; t < trackCount; ++t) {
    if (sounding[t]) {
      voices[t].FinishBlock(sum, n, levels[t], sources, true, true);
      anySounding = true;
    }
  }

  if (!anySounding && outputSilent) {
    std::memset(out, 0, sizeof(float) * count);  // the filter memory is left as it is
  } else {
    outputSilent = !(output.Process(sum, out, count) > kSilence);
  }

  crossfade.Advance(count);
  return anySounding;
}

bool SynthMachine::Render(float* samples, int32_t count, int32_t mode) {
  (void)mode;
  // Some hosts fill in the real rate only after Setup, or change it while a song is loaded.
  if (SampleRate() != derivedSampleRate) {
    DeriveRateSettings(SampleRate());
  }
  if ((regeneratePending || shapeTarget != crossfade.IncomingShape()) && !crossfade.Running()) {
    const WaveInputs inputs = {waveform, strength, lowpassBins};
    crossfade.Start(regeneratePending ? &inputs : nullptr, shapeTarget);
    regeneratePending = false;
  }

  if (count > 0 && outputSilent && (voicesKnownIdle || AllVoicesIdle())) {
    voicesKnownIdle = true;
    // Nothing sounds, nothing is due and the filter tail is over: every block would be zeros
    // and the call returns false, which completes a running crossfade.
    std::memset(samples, 0, sizeof(float) * static_cast<size_t>(count));
    crossfade.Finish();
    return false;
  }

  bool anySounding = false;
  for (int done = 0; done < count;) {  // a negative count from a host renders nothing
    const int c = std::min(count - done, kBlockOutput);
    anySounding = RenderBlock(samples + done, c);
    done += c;
  }

  const bool result = anySounding || !outputSilent;
  if (!result) {
    crossfade.Finish();  // nothing audible would show the rest of the fade
  }
  return result;
}
