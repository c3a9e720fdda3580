// The seeded random generator behind the wavetables' harmonic phases: a 32-bit linear
// congruential recurrence. Its state is a value, reseeded before every wavetable build, so that
// the same settings give the same table and two machines never share a generator.
#pragma once

#include <cstdint>

struct RandomState {
  uint32_t value = 0;
};

inline void SeedRandom(RandomState& state, uint32_t seed) { state.value = seed; }

// A value from 0 to 65535: the top half of the new state.
inline uint32_t NextRandom(RandomState& state) {
  state.value = state.value * 196314165u + 907633515u;  // modulo 2^32 by unsigned wrap-around
  return state.value >> 16;
}
