// The machine's tuning as a host sets it: twelve attribute values, one per note name from C to B,
// each moving its name by (value - 12000) tenths of a cent. Made from a Scala scale and an
// optional keyboard map by formats/scala_tuning.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/machine_contract.h"

// The attributes' range and centre are the machine's: kAttributeMinimum (a name 1200 cents down),
// kDefaultAttribute (its equal-tempered place), kAttributeMaximum (1200 cents up).
constexpr int kTunedNames = kAttributeCount;  // C to B
constexpr int kFirstTuningAttribute = 0;      // the attribute of C; B's is 11
constexpr double kTuningStepsPerCent = 10.0;  // attributes count tenths of a cent

// The machine's pitch table: key k (octave k / 12 + 1, name k % 12 + 1, the MIDI numbering, so
// key 60 is C-6 at 261.63 Hz and key 69 A-6 at 440 Hz) sounds at 8.1758 Hz x 2^(k / 12) with its
// name at the centre. 16.3516 is the single-precision constant behind the table.
constexpr double kKeyZeroHz = static_cast<double>(16.3516f) * 0.5;
constexpr int kLowestMachineKey = -12;   // C-0
constexpr int kHighestMachineKey = 107;  // B-9

struct Tuning {
  // Attribute values for attributes kFirstTuningAttribute + 0 (C) to + 11 (B).
  std::array<int32_t, kTunedNames> attributes{};
  // The offsets before rounding to tenths of a cent, in cents.
  std::array<double, kTunedNames> cents{};
};

// The equal-tempered tuning: every attribute at its centre.
Tuning DefaultTuning();

// Floor division, and the name (0: C to 11: B) of a key of any sign.
int FloorDiv(int a, int b);
int NameOfKey(int key);

// Writes the tuning's twelve values into a machine's attribute values (at least twelve of them).
void ApplyTuning(const Tuning& tuning, std::vector<int32_t>* attributes);

// The pitch in Hz that the machine plays for a key under a tuning.
double KeyFrequency(const Tuning& tuning, int key);

// "C", "C#", ... "B" for a name 0 (C) to 11 (B).
const char* TunedNameText(int name);
