// The engine's arithmetic, bit for bit, against the golden data stored when it was chosen.
// A failure here means songs would sound different: change the data only on purpose.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "tests/arithmetic_readings.h"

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

}  // namespace
