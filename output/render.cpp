// The machine's audio loop: starts pending wave changes, mixes the used voices at the internal
// rate in blocks of at most 32 output samples, decimates, removes DC and reports silence.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "machine/synth_machine.h"
#include "wavetable/wavetable_generator.h"

namespace {
constexpr int kBlockOutput = 32;                 // output samples per block
constexpr int kBlockInternal = 2 * kBlockOutput;  // internal samples per block
constexpr float kSilence = 0.00001f;
constexpr float kSmallestNormal = std::numeric_limits<float>::min();
}  // namespace

void SynthMachine::StartWaveChange() {
  if (regeneratePending) {
    GenerateWavetable(tableIncoming, waveform, strength, lowpassBins);
    incoming = tableIncoming;
  }
  shapeIncoming = shapeTarget;
  crossfadeRemaining = kCrossfadeLength;
  regeneratePending = false;
}

void SynthMachine::FinishCrossfade() {
  crossfadeRemaining = 0;
  if (incoming != nullptr) {
    incoming = nullptr;
    std::memcpy(tableCurrent, tableIncoming, sizeof(tableCurrent));
  }
  shapeCurrent = shapeIncoming;
}

// Renders one block of count output samples; true when a voice sounded in it.
bool SynthMachine::RenderBlock(float* out, int count) {
  float sum[kBlockInternal];
  float voiceBuffer[kBlockInternal];
  const int n = 2 * count;

  // Voice 0 always renders, and writes zeros when silent.
  bool anySounding = voices[0].RenderVoice(sum, n);
  for (int t = 1; t < trackCount; ++t) {
    if (voices[t].RenderVoice(voiceBuffer, n)) {
      for (int i = 0; i < n; ++i) {
        sum[i] += voiceBuffer[i];
      }
      anySounding = true;
    }
  }

  if (!anySounding && outputSilent) {
    std::memset(out, 0, sizeof(float) * count);  // the filter memory is left as it is
  } else {
    outputSilent = true;
    for (int k = 0; k < count; ++k) {
      const float y = decimator.Process(sum[2 * k], sum[2 * k + 1]);
      float z = (y - dcPrevInput) + dcCoefficient * dcPrevOutput;
      // A constant input (a voice read that does not move) makes the blocker fall geometrically
      // for as long as the voice sounds, down through the subnormal numbers; they become exact
      // zeros, so that neither this filter nor the host computes with them. Normal values pass.
      if (std::fabs(z) < kSmallestNormal) {
        z = 0.0f;
      }
      dcPrevInput = y;
      dcPrevOutput = z;
      if (std::fabs(z) > kSilence) {
        outputSilent = false;
      }
      out[k] = z;
    }
  }

  crossfadeRemaining -= count;
  if (crossfadeRemaining <= 0) {
    FinishCrossfade();
  }
  return anySounding;
}

bool SynthMachine::Render(float* samples, int32_t count, int32_t mode) {
  (void)mode;
  // Some hosts fill in the real rate only after Setup, or change it while a song is loaded.
  if (SampleRate() != derivedSampleRate) {
    DeriveRateSettings(SampleRate());
  }
  if ((regeneratePending || shapeTarget != shapeIncoming) && crossfadeRemaining == 0) {
    StartWaveChange();
  }

  bool anySounding = false;
  for (int done = 0; done < count;) {  // a negative count from a host renders nothing
    const int c = std::min(count - done, kBlockOutput);
    anySounding = RenderBlock(samples + done, c);
    done += c;
  }

  const bool result = anySounding || !outputSilent;
  if (!result) {
    FinishCrossfade();  // nothing audible would show the rest of the fade
  }
  return result;
}
