// The engine's arithmetic, bit for bit, against the golden data stored when it was chosen.
// A failure here means songs would sound different: change the data only on purpose.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "tests/arithmetic_readings.h"
#include "wavetable/wavetable_generator.h"

namespace {

const Reading kGolden[] = {
#include "tests/data/arithmetic_golden.inc"
};

std::string Hex(uint64_t x) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%" PRIx64, x);
  return text;
}

TEST(ArithmeticGolden, EveryReadingIsBitIdentical) {
  const std::vector<Reading> current = CurrentReadings();
  ASSERT_EQ(current.size(), std::size(kGolden));
  for (size_t r = 0; r < current.size(); ++r) {
    const Reading& now = current[r];
    const Reading& golden = kGolden[r];
    SCOPED_TRACE(golden.name);
    ASSERT_EQ(now.name, golden.name);
    ASSERT_EQ(now.bits.size(), golden.bits.size());
    int reported = 0;
    for (size_t i = 0; i < now.bits.size(); ++i) {
      if (now.bits[i] != golden.bits[i] && reported++ < 5) {
        ADD_FAILURE() << "the machine's arithmetic changed: " << golden.name << ", element " << i << " is "
                      << Hex(now.bits[i]) << " instead of " << Hex(golden.bits[i]);
      }
    }
  }
}

// Every angle the generator can form, in tables: each waveform (0..254) at each strength (0..128),
// once with every harmonic kept, so that each turned angle reaches the table, and once with a cut
// that steps through all 128 lowpass settings. The angles do not depend on the cut, so these
// 65,790 tables meet every angle of the 4.2 million settings; one hash of them all, pinned, fails
// on any target whose arithmetic differs in any of them.
TEST(ArithmeticGolden, EveryWaveSettingGivesThePinnedTables) {
  constexpr uint64_t kPinned = 0x34bf304c5a3e120full;
  int16_t table[kTableLength];
  uint64_t hash = kFnvOffset;
  int step = 0;
  for (int waveform = 0; waveform <= 254; ++waveform) {
    for (int strength = 0; strength <= 128; ++strength) {
      GenerateWavetable(table, waveform, strength, 129);
      hash = TableHash(table, hash);
      GenerateWavetable(table, waveform, strength, 2 + step++ % 128);
      hash = TableHash(table, hash);
    }
  }
  EXPECT_EQ(hash, kPinned) << "the tables changed: " << Hex(hash);
}

}  // namespace
