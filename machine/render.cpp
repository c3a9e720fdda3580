// The machine's audio loop: starts pending wave changes, mixes the used voices at the internal
// rate in blocks of at most 32 output samples, decimates, removes DC and reports silence.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "machine/synth_machine.h"

bool SynthMachine::AllVoicesIdle() const {
  for (int t = 0; t < trackCount; ++t) {
    if (!voices[t].Idle()) {
      return false;
    }
  }
  return true;
}

// Renders one block of count output samples with the voices of the first `used` tracks (the
// others are idle); true when a voice sounded in it.
bool SynthMachine::RenderBlock(float* out, int count, int used) {
  float sum[kBlockInternal];
  const int n = 2 * count;
  BlockSources sources;
  crossfade.Sources(sources, n);

  const bool anySounding = Voice::RenderVoices(voices, used, sum, n, sources, Settings());

  if (!anySounding && outputSilent) {
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(count));  // the filter memory is left as it is
  } else {
    outputSilent = !(output.Process(sum, out, count) > kSilenceLevel);
  }

  crossfade.Advance(count);
  return anySounding;
}

// True when the call would only write zeros and return false: nothing sounds, nothing is due,
// the filter tail is over, no wave change waits or runs, and the rate is the one derived. The
// rate is compared as the host wrote it: a rate below the lowest one then takes the full path,
// which gives the same result, while the usual call is spared the clamp (a quarter of its cost
// at blocks of 32 and 64).
bool SynthMachine::QuietCall(int32_t count) const {
  return count > 0 && voicesKnownIdle && outputSilent && timing->sampleRate == derivedSampleRate &&
         !regeneratePending && shapeTarget == crossfade.IncomingShape() && crossfade.Settled();
}

bool SynthMachine::Render(float* samples, int32_t count, int32_t mode) {
  (void)mode;
  if (QuietCall(count)) {
    // The usual call of an idle machine, at the cost of a few loads and the zeros.
    std::memset(samples, 0, sizeof(float) * static_cast<size_t>(count));
    return false;
  }
  return RenderBlocks(samples, count);
}

bool SynthMachine::RenderBlocks(float* samples, int32_t count) {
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

  // No event arrives within a call, so a voice idle now stays idle through its blocks: those above
  // the last used one need not be looked at in every block.
  int used = trackCount;
  while (used > 1 && voices[used - 1].Idle()) {
    --used;
  }
  bool anySounding = false;
  for (int done = 0; done < count;) {  // a negative count from a host renders nothing
    const int c = std::min(count - done, kBlockOutput);
    anySounding = RenderBlock(samples + done, c, used);
    done += c;
  }

  const bool result = anySounding || !outputSilent;
  if (!result) {
    crossfade.Finish();  // nothing audible would show the rest of the fade
  }
  return result;
}
