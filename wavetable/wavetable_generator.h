// Builds one 257-element wavetable from the wave parameters: a sawtooth or pulse prototype whose
// harmonic phases move towards random angles seeded by the waveform, cut above lowpassBins − 1
// harmonics, scaled to a peak of 16384, with a guard element for interpolation.
// waveform 0..254, strength 0..128, lowpassBins 2..129. Deterministic: the same three inputs
// always give the same table. Allocates nothing; safe to call from two threads at once.
#pragma once

#include <cstdint>

constexpr int kTableSize = 256;
constexpr int kTableLength = kTableSize + 1;  // one cycle plus the guard element

void GenerateWavetable(int16_t* table, int waveform, int strength, int lowpassBins);
