#include "output/crossfade_weights.h"

#include "maths/elementary.h"

namespace {

constexpr float kBlendStep = 0.012271847f;  // pi / 256: the blend angle per internal sample

struct BlendTable {
  float weights[kCrossfadeLength][kBlockInternal];
  BlendTable() {
    for (int remaining = 1; remaining <= kCrossfadeLength; ++remaining) {
      ComputeBlendWeights(remaining, kBlockInternal, weights[remaining - 1]);
    }
  }
};

// Built by the library's static initialisation, before any machine exists: the audio thread only
// reads it, and takes no lock to do so.
const BlendTable blendTable;

}  // namespace

void ComputeBlendWeights(int remaining, int n, float* weights) {
  float theta = static_cast<float>((kCrossfadeLength - remaining) * 2) * kBlendStep;
  for (int i = 0; i < n; ++i) {
    weights[i] = static_cast<float>(0.5 - 0.5 * Cosine(static_cast<double>(theta)));
    theta = theta + kBlendStep;
  }
}

const float* BlendWeights(int remaining) { return blendTable.weights[remaining - 1]; }
