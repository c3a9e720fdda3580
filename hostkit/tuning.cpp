/*
 * Works out a key's name and its pitch under a tuning, and copies a tuning's values into a
 * machine's attribute list.
 */
#include "hostkit/tuning.h"

#include <cmath>

namespace {

constexpr double kCentsPerName = 100.0;

const char* const kNameTexts[kTunedNames] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                             "F#", "G-", "G#", "A-", "A#", "B-"};

}  // namespace

// Division truncates towards zero, so a negative inexact quotient goes one lower: -1 / 12 gives
// -1, which makes NameOfKey(-1) 11 instead of a negative index.
int FloorDiv(int a, int b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

int NameOfKey(int key) { return key - kTunedNames * FloorDiv(key, kTunedNames); }

Tuning DefaultTuning() {
  Tuning tuning;
  tuning.attributes.fill(kDefaultAttribute);
  return tuning;
}

void ApplyTuning(const Tuning& tuning, std::vector<int32_t>* attributes) {
  if (attributes->size() < static_cast<size_t>(kFirstTuningAttribute + kTunedNames)) return;
  for (int name = 0; name < kTunedNames; ++name) {
    (*attributes)[kFirstTuningAttribute + name] = tuning.attributes[name];
  }
}

double KeyFrequency(const Tuning& tuning, int key) {
  // In semitones: a value of 12500 gives 500 / 1000, half a semitone up.
  const double steps =
      (tuning.attributes[NameOfKey(key)] - kDefaultAttribute) / (kTuningStepsPerCent * kCentsPerName);
  return kKeyZeroHz * std::exp2((key + steps) / 12.0);
}

const char* TunedNameText(int name) { return kNameTexts[name]; }
