// The machine's numbers, each defined once: the shape of the value blocks the host writes, the
// parameter indices, the bytes with a special meaning, and the lengths and thresholds of the audio
// loop.
#pragma once

#include <cstdint>

#include "host/machine_interface.h"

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

// The bytes with a special meaning in the value blocks: each parameter's no-value code (the host
// writes it for an empty cell) and the bend stop; note-off is the interface's kNoteOff.
constexpr uint8_t kByteNoValue = 255;    // every byte parameter but BendTime
constexpr uint8_t kNoteNoValue = 0;      // Note and Bend
constexpr uint8_t kBendTimeNoValue = 0;  // a tick without a value glides one tick
constexpr uint8_t kBendStop = 255;       // in the Bend column: the glide stops where it stands

// Attributes: tenths of a cent around the equal-tempered note name.
constexpr int32_t kAttributeMinimum = 0;
constexpr int32_t kAttributeMaximum = 24000;
constexpr int32_t kDefaultAttribute = 12000;

// The audio loop: output samples per block, internal samples (twice the host rate) per block,
// the crossfade's length in output samples, and the level at or below which a block is silence.
constexpr int kBlockOutput = 32;
constexpr int kBlockInternal = 2 * kBlockOutput;
constexpr int kCrossfadeLength = 128;
constexpr float kSilence = kSilenceLevel;
// Silence is decided per block, so a silent call's last block is the interface's silent tail.
static_assert(kBlockOutput == kSilenceTail);
