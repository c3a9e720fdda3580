// How MIDI reaches the machine's values: keys become note bytes at the same pitch, velocities
// the machine's 0..128.
#pragma once

#include <cstdint>

// MIDI key 36 (C2, 65.41 Hz) is the machine's C-4, note byte 0x41: octave = key / 12 + 1 in the
// high nibble, note name key % 12 + 1 in the low one. The machine's highest note, B-9 (0x9C),
// is key 107; keys above it have no note byte.
constexpr int kHighestKey = 107;
constexpr bool HasNoteByte(int key) { return key >= 0 && key <= kHighestKey; }
constexpr uint8_t NoteByte(int key) { return static_cast<uint8_t>(((key / 12 + 1) << 4) | (key % 12 + 1)); }

// Velocity 1..127 scaled onto 0..128 and rounded to nearest: 1 stays 1, 64 becomes 65 and 127
// becomes 128, the machine's full sustain level.
constexpr uint8_t MachineVelocity(int velocity) { return static_cast<uint8_t>((velocity * 128 + 63) / 127); }

static_assert(NoteByte(36) == 0x41 && NoteByte(45) == 0x4A && NoteByte(kHighestKey) == 0x9C);
static_assert(MachineVelocity(1) == 1 && MachineVelocity(64) == 65 && MachineVelocity(127) == 128);
