// Builds one 257-element wavetable from the wave parameters: a sawtooth or pulse prototype whose
// harmonic phases move towards random angles seeded by the waveform, cut above lowpassBins − 1
// harmonics, scaled to a peak of 16384, with a guard element for interpolation.
// waveform 0..254, strength 0..128, lowpassBins 2..129. Deterministic: the same three inputs
// always give the same table. Allocates nothing; safe to call from two threads at once.
#pragma once

#include <cstdint>

constexpr int kTableSize = 256;
constexpr int kTableLength = kTableSize + 1;  // one cycle plus the guard element
constexpr int16_t kTablePeak = 16384;         // the peak every table is scaled to

void GenerateWavetable(int16_t* table, int waveform, int strength, int lowpassBins);

// The build's first steps, for the tests that check its angle arithmetic on every value it meets.
// The spectrum of a waveform's prototype, re and im of kTableLength elements (bins 0..256).
void PrototypeSpectrum(float* re, float* im, int waveform);
// The angles, in float, that the harmonics 0..kTableSize/2 of a spectrum are turned to at a strength.
void TurnedAngles(float* angles, const float* re, const float* im, int waveform, int strength);
// Turns those harmonics to their angles in place; their magnitudes never change.
void RandomisePhases(float* re, float* im, int waveform, int strength);
