// Engine-side checks of state a host cannot see: tuning, derived settings, pending events.
#include <gtest/gtest.h>

#include "machine/synth_machine.h"

namespace {

TEST(Tuning, DefaultAttributesGiveSemitones) {
  for (int k = 1; k <= 12; ++k) {
    // The sum is 5.7e-7 above k - 1 before it is rounded to float, whose step is 9.5e-7 at 8..11.
    EXPECT_NEAR(TuningValue(12000, k), k - 1, 1e-6);
  }
}

}  // namespace
