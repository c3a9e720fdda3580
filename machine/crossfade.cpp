/*
 * Keeps the two sides of the fade and describes them to the voices block by block. Start fills the
 * incoming side and sets the countdown, Sources hands out tables, multipliers and weights, and the
 * header's Advance counts down until Finish makes the incoming side current.
 */
#include "machine/crossfade.h"

#include <algorithm>
#include <cstring>

#include "output/crossfade_weights.h"

void Crossfade::Init() {
  for (int i = 0; i < kTableLength; ++i) {
    tableCurrent_[i] = static_cast<int16_t>(i);
    tableIncoming_[i] = static_cast<int16_t>(i);
  }
  incomingBuilt_ = false;
  currentPlanes_.Forget();
}

void Crossfade::Reset() {
  shapeCurrent_ = shapeIncoming_ = 0;
  incoming_ = nullptr;
  remaining_ = 0;
  sidesIdentical_ = false;
}

// Without an incoming table both sides read the current one, so equal multipliers suffice.
void Crossfade::CompareSides() {
  sidesIdentical_ =
      shapeIncoming_ == shapeCurrent_ &&
      (incoming_ == nullptr || std::memcmp(tableIncoming_, tableCurrent_, sizeof(tableCurrent_)) == 0);
}

void Crossfade::Start(const WaveInputs* rebuilt, int32_t shape) {
  if (rebuilt != nullptr) {
    // The generator is deterministic: hosts that send every global value before every tick ask
    // for the table tableIncoming_ already holds.
    const WaveInputs& in = *rebuilt;
    const WaveInputs& last = incomingInputs_;
    if (!incomingBuilt_ || in.waveform != last.waveform || in.strength != last.strength ||
        in.lowpassBins != last.lowpassBins) {
      GenerateWavetable(tableIncoming_, in.waveform, in.strength, in.lowpassBins);
      incomingInputs_ = in;
      incomingBuilt_ = true;
    }
    incoming_ = tableIncoming_;
  }
  shapeIncoming_ = shape;
  remaining_ = kCrossfadeLength;
  // One comparison per start is enough, as neither side changes during the fade.
  CompareSides();
}

void Crossfade::Sources(BlockSources& sources, int n) const {
  sources.primary = tableCurrent_;
  sources.primaryShape = shapeCurrent_;
  sources.secondary = incoming_ != nullptr ? incoming_ : tableCurrent_;
  sources.secondaryShape = shapeIncoming_;
  // The countdown is in output samples, n in internal ones, two per output sample: 10 remaining
  // blend 20 of 64.
  sources.blendLength = remaining_ != 0 ? std::min(n, 2 * remaining_) : 0;
  sources.sidesIdentical = sidesIdentical_;
  sources.primaryPlanes = &currentPlanes_;
  sources.weights = nullptr;
  if (sources.blendLength != 0 && !sources.sidesIdentical) {
    // Place can set a countdown outside 1 to 128; its weights are computed into the block's own
    // array.
    if (remaining_ >= 1 && remaining_ <= kCrossfadeLength) {
      sources.weights = BlendWeights(remaining_);
    } else {
      ComputeBlendWeights(remaining_, sources.blendLength, sources.ownWeights);
      sources.weights = sources.ownWeights;
    }
  }
}

void Crossfade::Place(const int16_t* current, int32_t currentShape, const int16_t* incoming, int32_t incomingShape,
                      int32_t remaining) {
  std::memmove(tableCurrent_, current, sizeof(tableCurrent_));  // current may be this table
  currentPlanes_.Forget();
  incoming_ = nullptr;
  if (incoming != nullptr) {
    std::memmove(tableIncoming_, incoming, sizeof(tableIncoming_));
    incoming_ = tableIncoming_;
  }
  // The incoming table no longer matches incomingInputs_, so the next rebuild must generate it.
  incomingBuilt_ = false;
  shapeCurrent_ = currentShape;
  shapeIncoming_ = incomingShape;
  remaining_ = remaining;
  CompareSides();
}
