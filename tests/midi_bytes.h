// Standard MIDI Files built byte by byte in the tests, so that every case says what it holds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes Quantity(uint32_t value) {
  Bytes out{static_cast<uint8_t>(value & 0x7F)};
  while (value >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  return out;
}

// One event: its delta time, then its bytes as written (running status leaves the status out).
inline Bytes Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
  Bytes out = Quantity(delta);
  out.insert(out.end(), bytes);
  return out;
}
inline Bytes Tempo(uint32_t delta, uint32_t microseconds) {
  return Event(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(microseconds >> 16),
                       static_cast<uint8_t>(microseconds >> 8), static_cast<uint8_t>(microseconds)});
}
inline Bytes EndOfTrack(uint32_t delta = 0) { return Event(delta, {0xFF, 0x2F, 0x00}); }

inline void Append(Bytes& to, uint32_t value, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) to.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// A track chunk of the events in order.
inline Bytes Track(std::initializer_list<Bytes> events) {
  Bytes body;
  for (const Bytes& e : events) body.insert(body.end(), e.begin(), e.end());
  Bytes out{'M', 'T', 'r', 'k'};
  Append(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The header and the tracks; division: ticks per quarter note, or an SMPTE word (0xE728: 25 fps, 40).
inline Bytes MidiBytes(int format, uint16_t division, std::initializer_list<Bytes> tracks) {
  Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
  Append(out, static_cast<uint32_t>(format), 2);
  Append(out, static_cast<uint32_t>(tracks.size()), 2);
  Append(out, division, 2);
  for (const Bytes& t : tracks) out.insert(out.end(), t.begin(), t.end());
  return out;
}

inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
