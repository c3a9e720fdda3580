/*
 * Evaluates the engine's formulas over fixed grids of inputs and collects the results as raw bits,
 * in one named Reading per formula or setting. The golden test pairs these with its stored data by
 * position, so the order, the names and the element counts all belong to that data. Pitches pass
 * through the tuning values first, and the rate-derived settings are read from a machine after its
 * Setup.
 */
#include "tests/arithmetic_readings.h"

#include <cstring>
#include <memory>

#include "machine/synth_machine.h"
#include "tests/machine_fields.h"
#include "voice/voice.h"
#include "wavetable/wavetable_generator.h"

namespace {

uint64_t Bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof(b));
  return b;
}

// The argument's own type picks the overload, so a formula that moved from float to double would
// change its reading. A float's upper 32 bits are zero: 1.0f reads 0x3f800000.
uint64_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof(b));
  return b;
}

struct AttributeSet {
  const char* name;
  int32_t values[kAttributeCount];
};

// The bend readings pick sets 0 and 3 by index, so the order matters.
const AttributeSet kAttributeSets[] = {
    {"default", {12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000, 12000}},
    {"all 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"all 24000", {24000, 24000, 24000, 24000, 24000, 24000, 24000, 24000, 24000, 24000, 24000, 24000}},
    {"mixed", {0, 11999, 12001, 24000, 5000, 12000, 17777, 1, 23999, 9000, 12000, 15000}},
};

const int32_t kRates[] = {1000, 8000, 11025, 22050, 44100, 48000, 88200, 96000, 192000, 768000};

// Every valid note byte: octaves 0 to 9, names 1 (C) to 12 (B), 1 to 156.
template <typename Pitch>
std::vector<uint64_t> Pitches(const AttributeSet& set, Pitch pitch) {
  float tuning[kAttributeCount];
  for (int k = 0; k < kAttributeCount; ++k) tuning[k] = TuningValue(set.values[k], k + 1);
  std::vector<uint64_t> bits;
  for (int octave = 0; octave <= 9; ++octave) {
    // The octave fills the high four bits: octave 9, name 12 gives 9 × 16 + 12 = 156.
    for (int name = 1; name <= 12; ++name) bits.push_back(Bits(pitch(tuning, octave << 4 | name)));
  }
  return bits;
}

}  // namespace

uint64_t TableHash(const int16_t* table, uint64_t hash) {
  for (int i = 0; i < kTableLength; ++i) {
    const auto word = static_cast<uint16_t>(table[i]);
    // Low byte first by shifts, whatever the target's byte order: −2 is hashed as FE, then FF.
    for (uint8_t byte : {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)}) {
      hash = (hash ^ byte) * 1099511628211ull;
    }
  }
  return hash;
}

std::vector<Reading> CurrentReadings() {
  std::vector<Reading> readings;
  for (int32_t attribute : {0, 11999, 12000, 12001, 24000}) {
    Reading r{"tuning, attribute " + std::to_string(attribute), {}};
    for (int k = 1; k <= 12; ++k) r.bits.push_back(Bits(TuningValue(attribute, k)));
    readings.push_back(r);
  }
  for (const AttributeSet& set : kAttributeSets) {
    readings.push_back({std::string("note frequency, attributes ") + set.name, Pitches(set, NoteFrequency)});
  }
  for (const AttributeSet& set : {kAttributeSets[0], kAttributeSets[3]}) {
    readings.push_back({std::string("bend frequency, attributes ") + set.name, Pitches(set, BendFrequency)});
  }
  Reading decay{"decay coefficient, values 0 to 128", {}};
  for (int v = 0; v <= 128; ++v) decay.bits.push_back(Bits(DecayCoefficient(v)));
  readings.push_back(decay);
  Reading release{"release coefficient, values 0 to 127", {}};
  for (int v = 0; v <= 127; ++v) release.bits.push_back(Bits(ReleaseCoefficient(v)));
  readings.push_back(release);

  Reading phaseScale{"phase scale by rate", {}};
  Reading dc{"DC coefficient by rate", {}};
  for (int32_t rate : kRates) {
    // Declared before the machine that points to it, so it is destroyed after it.
    TimingInfo timing{0, 0, rate, 1000};
    const auto machine = std::make_unique<SynthMachine>();
    machine->timing = &timing;
    machine->Setup(nullptr);
    phaseScale.bits.push_back(Bits(MachineFields(*machine).phaseScale));
    dc.bits.push_back(Bits(MachineFields(*machine).output.Blocker().Coefficient()));
  }
  readings.push_back(phaseScale);
  readings.push_back(dc);

  int16_t table[kTableLength];
  GenerateWavetable(table, 0, 0, 129);
  Reading saw{"sawtooth table", {}};
  // Through uint16_t, −1 is stored as 65535; widened directly, its sign would fill the upper 48
  // bits.
  for (int16_t x : table) saw.bits.push_back(static_cast<uint16_t>(x));
  readings.push_back(saw);
  Reading tables{"wavetable hashes, waveform x strength x lowpass bins", {}};
  for (int waveform : {0, 1, 64, 128, 129, 130, 131, 170, 254}) {
    for (int strength : {0, 32, 128}) {
      for (int bins : {2, 9, 65, 129}) {
        GenerateWavetable(table, waveform, strength, bins);
        // Each hash starts afresh, so a mismatch names one table: element 17 = 12 + 4 + 1 is
        // waveform 1, strength 32, bins 9.
        tables.bits.push_back(TableHash(table));
      }
    }
  }
  readings.push_back(tables);
  return readings;
}
