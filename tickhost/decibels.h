// Levels in dB, relative to 1: an amplitude (a peak, an RMS, a ratio of amplitudes) as 20 log10, a
// power (a mean square) as 10 log10. Silence, a level at or below zero (or NaN), reads as the
// caller's floor, never as -inf or NaN; a positive level reads as what it is, however low. The
// arithmetic is in the level's own type, so that a float level gives a float's dB.
#pragma once

#include <cmath>

template <typename Real>
Real AmplitudeDb(Real amplitude, Real silenceDb) {
  return amplitude > Real(0) ? Real(20) * std::log10(amplitude) : silenceDb;
}

template <typename Real>
Real PowerDb(Real power, Real silenceDb) {
  return power > Real(0) ? Real(10) * std::log10(power) : silenceDb;
}
