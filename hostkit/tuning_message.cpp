/*
 * Converts between twelve offsets in tenths of a cent and the bytes of a scale/octave tuning
 * message. Reading checks the frame, device, form, exact length, data bytes and channels before it
 * stores a value, so a refused message leaves the caller's offsets unchanged. Writing goes the
 * other way and holds values at the ends of the chosen form. The two are not exact inverses,
 * because each form has its own step size and both directions round.
 */
#include "hostkit/tuning_message.h"

#include <algorithm>
#include <cmath>

#include "hostkit/tuning.h"

namespace {

constexpr uint8_t kSysexStart = 0xF0;
constexpr uint8_t kSysexEnd = 0xF7;
constexpr uint8_t kNonRealTime = 0x7E;
constexpr uint8_t kRealTime = 0x7F;
constexpr uint8_t kTuningStandard = 0x08;
constexpr uint8_t kScaleOctave1 = 0x08;
constexpr uint8_t kScaleOctave2 = 0x09;
constexpr uint32_t kHeaderSize = 8;  // F0, 7E/7F, device, 08, form, three bitmap bytes
constexpr int kCentre1 = 0x40;       // 1-byte form: 40 is 0 cents, one cent a step
constexpr int kCentre2 = 0x2000;     // 2-byte form: 2000 is 0 cents, 7F7F nearly +100
constexpr double kRange2Tenths = 1000.0;

// MIDI data bytes have the top bit clear; a set one marks a status byte.
bool DataBytes(const uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (bytes[i] & 0x80) return false;
  }
  return true;
}

// Bit c of the result: channel c + 1.
uint16_t Channels(const uint8_t* bitmap) {
  // The three bytes give bits 14 to 15, 7 to 13 and 0 to 6. For example, 01 00 00 sets bit 14,
  // channel 15. The masks drop the bits that name no channel.
  return static_cast<uint16_t>((bitmap[0] & 0x03) << 14 | (bitmap[1] & 0x7F) << 7 | (bitmap[2] & 0x7F));
}

}  // namespace

TuningOffsets TuningOffsetsOf(const Tuning& tuning) {
  TuningOffsets offsets{};
  for (int k = 0; k < kAttributeCount; ++k) {
    // Offsets of at most 1200 cents are 12000 tenths, which fit an int16_t.
    offsets.tenths[k] = static_cast<int16_t>(tuning.attributes[k] - kDefaultAttribute);
  }
  return offsets;
}

bool ReadTuningMessage(const uint8_t* m, uint32_t size, uint16_t channels, TuningOffsets* offsets) {
  // The size test comes first: it makes the header bytes and m[size - 1] readable for the tests
  // that follow.
  if (size < kHeaderSize + 1 || m[0] != kSysexStart || m[size - 1] != kSysexEnd) return false;
  if ((m[1] != kNonRealTime && m[1] != kRealTime) || m[3] != kTuningStandard) return false;
  if (m[2] != kAllDevices && m[2] != kTuningDeviceId) return false;
  const bool twoBytes = m[4] == kScaleOctave2;
  if (!twoBytes && m[4] != kScaleOctave1) return false;
  // The exact length, 8 + 12 + 1 or 8 + 24 + 1 bytes, keeps the loop below inside the message.
  if (size != (twoBytes ? kTuningMessage2Size : kTuningMessage1Size)) return false;
  if (!DataBytes(m + 1, size - 2) || (Channels(m + 5) & channels) == 0) return false;
  const uint8_t* values = m + kHeaderSize;
  for (int k = 0; k < kAttributeCount; ++k) {
    if (twoBytes) {
      // Joins two 7-bit halves, high one first: 41 00 is 8320, 128 above the centre, and 128 *
      // 1000 / 8192 = 15.6 rounds to 16 tenths.
      const int value = values[2 * k] << 7 | values[2 * k + 1];
      offsets->tenths[k] = static_cast<int16_t>(std::lround((value - kCentre2) * kRange2Tenths / kCentre2));
    } else {
      offsets->tenths[k] = static_cast<int16_t>((values[k] - kCentre1) * kTuningStepsPerCent);
    }
  }
  return true;
}

uint32_t WriteTuningMessage(const TuningOffsets& offsets, bool twoBytes, bool realTime, uint8_t* out) {
  const uint8_t header[kHeaderSize] = {kSysexStart,
                                       realTime ? kRealTime : kNonRealTime,
                                       kAllDevices,
                                       kTuningStandard,
                                       twoBytes ? kScaleOctave2 : kScaleOctave1,
                                       0x03,
                                       0x7F,
                                       0x7F};
  uint32_t n = 0;
  for (uint8_t b : header) out[n++] = b;
  for (int k = 0; k < kAttributeCount; ++k) {
    if (twoBytes) {
      // Example: 20 tenths are 163.84 steps, rounded to 164, so the value is 8356 and goes out as
      // 41 24. An offset of +1000 would give 16384, one too many for 14 bits, and is held at 7F
      // 7F.
      const long value = std::lround(offsets.tenths[k] * kCentre2 / kRange2Tenths) + kCentre2;
      const int v = static_cast<int>(std::min(std::max(value, 0L), 0x3FFFL));
      out[n++] = static_cast<uint8_t>(v >> 7);
      out[n++] = static_cast<uint8_t>(v & 0x7F);
    } else {
      // This form keeps whole cents only: 15 tenths round to 2 cents, sent as 42.
      const long value = std::lround(offsets.tenths[k] / kTuningStepsPerCent) + kCentre1;
      out[n++] = static_cast<uint8_t>(std::min(std::max(value, 0L), 0x7FL));
    }
  }
  out[n++] = kSysexEnd;
  return n;
}
