// The MIDI Tuning Standard's scale/octave tuning messages: twelve offsets, one per note name, for
// the channels a bitmap names. Both forms, 1 byte per name (-64..+63 cents) and 2 bytes per name
// (-100..+100 cents in steps of 100/8192), real-time (F0 7F) and non-real-time (F0 7E):
//   F0 7E|7F <device> 08 08 <ff gg hh> <12 x ss> F7
//   F0 7E|7F <device> 08 09 <ff gg hh> <12 x ss tt> F7
// ff holds channels 15 and 16 in its bits 0 and 1, gg channels 8 to 14, hh channels 1 to 7.
// Read in place, length-checked, without allocation, so the audio thread may call it.
#pragma once

#include <cstdint>

#include "host/machine_contract.h"

// A tuning of the twelve note names as offsets from equal temperament, in tenths of a cent.
struct TuningOffsets {
  int16_t tenths[kAttributeCount];  // C to B
  bool operator==(const TuningOffsets&) const = default;
};

struct Tuning;
// A tuning's twelve attribute values (hostkit/tuning.h) as offsets from their centre.
TuningOffsets TuningOffsetsOf(const Tuning& tuning);

// The device ID a player answers besides 7F ("all devices"): 0, the first ID a device takes.
constexpr uint8_t kTuningDeviceId = 0x00;
constexpr uint8_t kAllDevices = 0x7F;

// A scale/octave tuning message for this device (or all) that addresses at least one channel of
// `channels` (bit c: channel c + 1): true with its offsets, rounded to tenths of a cent. Anything
// else (other messages, a wrong length, data bytes above 7F, another device) gives false.
bool ReadTuningMessage(const uint8_t* message, uint32_t size, uint16_t channels, TuningOffsets* offsets);

constexpr uint32_t kTuningMessage1Size = 21;
constexpr uint32_t kTuningMessage2Size = 33;

// Writes the message of either form to every channel and device into out (at least
// kTuningMessage2Size bytes) and returns its size; offsets beyond a form's reach are held at its
// ends. For tests and tools.
uint32_t WriteTuningMessage(const TuningOffsets& offsets, bool twoBytes, bool realTime, uint8_t* out);
