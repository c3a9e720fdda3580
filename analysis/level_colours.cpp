/*
 * Maps a level, or a dB value within a range, to a colour interpolated between the stops of a
 * fixed scale. LevelPixel rounds the level to one of kLevelSteps steps before the colour is
 * formed, so a picture drawn through it holds at most that many colours.
 */
#include "analysis/level_colours.h"

#include <algorithm>
#include <iterator>

namespace {

struct ColourStop {
  double level;
  Rgb colour;
};

// Even steps of level read as even steps of light.
const ColourStop kScale[] = {
    {0.00, {0.00, 0.00, 0.02}}, {0.20, {0.16, 0.04, 0.34}}, {0.40, {0.47, 0.11, 0.43}},
    {0.60, {0.78, 0.24, 0.31}}, {0.80, {0.97, 0.56, 0.09}}, {1.00, {0.99, 1.00, 0.64}},
};

}  // namespace

Rgb LevelColour(double level) {
  level = std::clamp(level, 0.0, 1.0);
  const int last = static_cast<int>(std::size(kScale)) - 1;
  // The search ends at the last pair, so that stop k + 1 exists even at level 1. Level 0.5 gives k
  // = 2 and t = 0.5.
  int k = 0;
  while (k + 1 < last && level > kScale[k + 1].level) ++k;
  const ColourStop& a = kScale[k];
  const ColourStop& b = kScale[k + 1];
  const double t = (level - a.level) / (b.level - a.level);
  return {a.colour.r + t * (b.colour.r - a.colour.r), a.colour.g + t * (b.colour.g - a.colour.g),
          a.colour.b + t * (b.colour.b - a.colour.b)};
}

int LevelStep(double level) { return static_cast<int>(std::clamp(level, 0.0, 1.0) * (kLevelSteps - 1) + 0.5); }

Rgb LevelStepColour(int step) { return LevelColour(static_cast<double>(step) / (kLevelSteps - 1)); }

uint32_t LevelStepPixel(int step) {
  const Rgb c = LevelStepColour(step);
  return static_cast<uint32_t>(c.r * 255.0 + 0.5) << 16 | static_cast<uint32_t>(c.g * 255.0 + 0.5) << 8 |
         static_cast<uint32_t>(c.b * 255.0 + 0.5);
}

uint32_t LevelPixel(double db, double dbRange) { return LevelStepPixel(LevelStep(1.0 + db / dbRange)); }
