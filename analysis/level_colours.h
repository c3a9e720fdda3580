// The colour scale a render's picture draws levels in: dark to bright through violet, red and
// yellow, in kLevelSteps even steps, fine enough for the eye (and a PNG of it compresses well).
// tickhost's sheets and the web page's picture paint the same pixels from the same levels.
#pragma once

#include <cstdint>

struct Rgb {
  double r, g, b;
};

// The scale's colour for a level from 0 (the bottom of the range) to 1 (the top), clamped.
Rgb LevelColour(double level);

constexpr int kLevelSteps = 32;
// The step a level from 0 to 1 falls in (clamped), and that step's colour.
int LevelStep(double level);
Rgb LevelStepColour(int step);
uint32_t LevelStepPixel(int step);  // 0xRRGGBB

// The colour a spectrogram draws a level in dB (0 at the top of a range dbRange deep), 0xRRGGBB.
uint32_t LevelPixel(double db, double dbRange);
