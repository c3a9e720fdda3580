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
    // The generator is deterministic: hosts that send every global value before every tick ask
    // for the table tableIncoming already holds.
    const int32_t inputs[3] = {waveform, strength, lowpassBins};
    if (!incomingBuilt || std::memcmp(inputs, incomingInputs, sizeof(inputs)) != 0) {
      GenerateWavetable(tableIncoming, waveform, strength, lowpassBins);
      std::memcpy(incomingInputs, inputs, sizeof(inputs));
      incomingBuilt = true;
    }
    incoming = tableIncoming;
  }
  shapeIncoming = shapeTarget;
  crossfadeRemaining = kCrossfadeLength;
  regeneratePending = false;
  crossfadeSidesIdentical =
      shapeIncoming == shapeCurrent &&
      (incoming == nullptr || std::memcmp(tableIncoming, tableCurrent, sizeof(tableCurrent)) == 0);
}

void SynthMachine::FinishCrossfade() {
  crossfadeRemaining = 0;
  if (incoming != nullptr) {
    incoming = nullptr;
    std::memcpy(tableCurrent, tableIncoming, sizeof(tableCurrent));
  }
  shapeCurrent = shapeIncoming;
}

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
  BlockSources::Build(sources, *this, n);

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
    // The filter memory in locals: out may point anywhere, so stores to it would otherwise
    // force the members back to memory at every sample.
    Decimator filter = decimator;
    float prevInput = dcPrevInput;
    float prevOutput = dcPrevOutput;
    bool silent = true;
    for (int k = 0; k < count; ++k) {
      const float y = filter.Process(sum[2 * k], sum[2 * k + 1]);
      float z = (y - prevInput) + dcCoefficient * prevOutput;
      // A constant input (a voice read that does not move) makes the blocker fall geometrically
      // for as long as the voice sounds, down through the subnormal numbers; they become exact
      // zeros, so that neither this filter nor the host computes with them. Normal values pass.
      if (std::fabs(z) < kSmallestNormal) {
        z = 0.0f;
      }
      prevInput = y;
      prevOutput = z;
      silent = silent && !(std::fabs(z) > kSilence);
      out[k] = z;
    }
    decimator = filter;
    dcPrevInput = prevInput;
    dcPrevOutput = prevOutput;
    outputSilent = silent;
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

  if (count > 0 && outputSilent && (voicesKnownIdle || AllVoicesIdle())) {
    voicesKnownIdle = true;
    // Nothing sounds, nothing is due and the filter tail is over: every block would be zeros
    // and the call returns false, which completes a running crossfade.
    std::memset(samples, 0, sizeof(float) * static_cast<size_t>(count));
    FinishCrossfade();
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
    FinishCrossfade();  // nothing audible would show the rest of the fade
  }
  return result;
}
