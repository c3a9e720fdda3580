// The machine as a host drives it: through the operation table and the value blocks only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/hosted_machine.h"

namespace {

constexpr uint8_t kC4 = 0x41;

TEST(Boundary, FreshMachineIsSilent) {
  HostedMachine m;
  std::vector<float> out(300, 1.0f);
  EXPECT_FALSE(m.Render(out.data(), 300));
  for (float x : out) EXPECT_EQ(x, 0.0f);
}

TEST(Boundary, ANotePlaysAndReportsSound) {
  HostedMachine m;
  m.Note(0, kC4, 128);
  std::vector<float> out;
  EXPECT_TRUE(m.TickAndRender(out));
  float peak = 0.0f;
  for (float x : out) peak = std::max(peak, std::fabs(x));
  EXPECT_GT(peak, 1000.0f);
}

}  // namespace

namespace {
// Rough fundamental from the spacing of upward zero crossings after the DC blocker settled.
double CrossingFrequency(const std::vector<float>& x, int from, double rate) {
  int first = -1, last = -1, count = 0;
  for (size_t i = from + 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++count;
    }
  }
  return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}
}  // namespace

TEST(Boundary, SineLikeTablePlaysAtItsPitch) {
  HostedMachine m;
  m.SetGlobal(2, 1);    // Lowpass 1: fundamental only
  m.SetGlobal(1, 0);    // Strength 0
  m.SetGlobal(3, 1);    // Shape 1: the second read stays near the table's middle
  m.SetGlobal(5, 128);  // Decay 128: hold
  m.Note(0, 0x4A, 128);  // 110 Hz
  std::vector<float> out;
  m.TickAndRender(out);
  m.RenderInto(out, 44100);
  EXPECT_NEAR(CrossingFrequency(out, 4410, 44100.0), 110.0, 0.5);
}
