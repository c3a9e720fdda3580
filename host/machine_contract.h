// What a host of this machine may rely on beyond the generic records: the shape of the value
// blocks it writes, the bytes with a special meaning in them, the attributes' range, and how loud
// the samples before a silent call's last block may be. The description gives the counts and
// ranges at run time too; these are their compile-time form, for code that sizes arrays by them.
#pragma once

#include <cstdint>

#include "host/machine_interface.h"

// The value blocks: the globals, one record per track, one tuning attribute per note name.
constexpr int kGlobalParameterCount = 7;
constexpr int kTrackParameterCount = 5;
constexpr int kAttributeCount = 12;  // one tuning offset per note name
constexpr int kMaxTracks = 16;
constexpr int kMinTracks = 1;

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

// A silent call promises its last block within ±kSilenceLevel. The machine decides silence by
// that block alone, so the samples before it may still carry what the voices cut by their silence
// tests left in the output filters (a quiet last block of one sample can fall on a zero crossing
// of that tail), up to this magnitude. The machine derives it from its signal path
// (machine/output_bound.h), and its build fails if it no longer keeps this figure.
constexpr float kSilenceCutLevel = 0x1.ddecb4p+4f;  // 29.87
