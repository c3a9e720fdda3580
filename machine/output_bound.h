// The largest magnitude an output sample of the machine can reach, from the signal path outwards;
// the render checks of the tests, the fuzzers and the soak run hold every sample to it.
// - A table read interpolates between two int16 elements. Elements 0..255 peak at 16384, but the
//   guard element continues the last slope kept to 16 bits and can exceed it, so a read is bounded
//   only by the int16 range: 32768.
// - The envelope never overshoots its targets: the attack rises towards 1, the decay approaches the
//   sustain level (velocity/128)^2 with a coefficient below 1, the release falls. It stays within
//   max(1, sustain): 1 for velocities up to 128, (254/128)^2 for any velocity byte. The crossfade
//   blend is a convex mix of two such reads.
// - The voices of all tracks add up.
// - The decimator and the DC blocker amplify by at most their absolute impulse-response sums.
// - A relative margin of 10^-3 covers single-precision rounding along the way.
#pragma once

#include "host/machine_contract.h"
#include "output/block.h"
#include "output/dc_blocker.h"
#include "output/decimator.h"

namespace output_bound {
constexpr double kReadLimit = 32768.0;
constexpr double kRoundingMargin = 1.001;
constexpr double kFilterGain = Decimator::kAbsoluteTapSum * DcBlocker::kMaxGain;
}  // namespace output_bound

constexpr double OutputBound(bool anyVelocity) {
  using namespace output_bound;
  constexpr double kLargestVelocity = 254.0 / 128.0;  // a velocity byte the host should not send
  const double envelope = anyVelocity ? kLargestVelocity * kLargestVelocity : 1.0;
  return kReadLimit * envelope * kMaxTracks * kFilterGain * kRoundingMargin;
}

// The largest magnitude the samples just before a silent call's quiet last block can hold, from
// the voices that stopped in the blocks before it. A voice stops at its silence test, once its
// level is below kSilenceLevel, and the fastest fall over a block is the release of value 0, 0.9999^128
// per internal sample: the voice's level was below kSilenceLevel / 0.9999^(128 × 64) where its last
// block started. Every track's voice cut there, read at the limit, through the filters, stays
// within this. (A smaller track count stops voices at any level, but their filter tail then stays
// above the silence level for far longer than a block.)
constexpr double SilenceCutBound() {
  using namespace output_bound;
  constexpr double kFastestReleaseStep = 0.9999;
  constexpr int kFastestReleaseExponent = 128;
  double blockFall = 1.0;
  for (int i = 0; i < kFastestReleaseExponent * kBlockInternal; ++i) blockFall *= kFastestReleaseStep;
  return kReadLimit * kSilenceLevel / blockFall * kMaxTracks * kFilterGain * kRoundingMargin;
}
// What a host is told to expect (the checkers hold every silent call to it).
static_assert(static_cast<float>(SilenceCutBound()) == kSilenceCutLevel);
