// The bytes with a special meaning in the value blocks: each parameter's no-value code (the host
// writes it for an empty cell), the note-off and the bend stop. Apart from machine/constants.h,
// and included only where they are used, because the front ends still restate some of these
// names for themselves.
#pragma once

#include <cstdint>

constexpr uint8_t kByteNoValue = 255;     // every byte parameter but BendTime
constexpr uint8_t kNoteNoValue = 0;       // Note and Bend
constexpr uint8_t kBendTimeNoValue = 0;   // a tick without a value glides one tick
constexpr uint8_t kNoteOff = 255;         // in the Note column
constexpr uint8_t kBendStop = 255;        // in the Bend column: the glide stops where it stands
