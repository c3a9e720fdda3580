// The machine's numbers, each defined once: the shape of the value blocks the host writes, the
// parameter indices, and the lengths and thresholds of the audio loop. The bytes with a special
// meaning (no-value codes, note-off) are in machine/value_codes.h.
#pragma once

#include <cstdint>

// The value blocks.
constexpr int kGlobalParameterCount = 7;
constexpr int kTrackParameterCount = 5;
constexpr int kAttributeCount = 12;  // one tuning offset per note name
constexpr int kMaxTracks = 16;
constexpr int kMinTracks = 1;

// Parameter indices, as ValueText receives them: the globals, then one track's record.
enum ParameterIndex : int {
  kWaveform = 0,
  kStrength,
  kLowpass,
  kShape,
  kAttack,
  kDecay,
  kRelease,
  kNote,
  kVelocity,
  kDelay,
  kBend,
  kBendTime,
  kParameterCount
};
static_assert(kNote == kGlobalParameterCount && kParameterCount == kNote + kTrackParameterCount);

// Attributes: tenths of a cent around the equal-tempered note name.
constexpr int32_t kAttributeMinimum = 0;
constexpr int32_t kAttributeMaximum = 24000;
constexpr int32_t kDefaultAttribute = 12000;

// The audio loop: output samples per block, internal samples (twice the host rate) per block,
// the crossfade's length in output samples, and the level at or below which a block is silence.
constexpr int kBlockOutput = 32;
constexpr int kBlockInternal = 2 * kBlockOutput;
constexpr int kCrossfadeLength = 128;
constexpr float kSilence = 0.00001f;
