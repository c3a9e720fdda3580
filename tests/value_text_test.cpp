// The texts a host shows for parameter values, read through the operation table.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "machine/constants.h"
#include "tests/hosted_machine.h"

namespace {

// One expected reading: the host asks for the text of a parameter at a raw value, and the answer
// must match exactly, or be null where the parameter has no text.
struct TextCase {
  int parameter;
  int32_t value;
  const char* expected;  // null: no text
};

// Each text is compared before the next call, because a later ValueText call overwrites the same
// buffer.
void ExpectTexts(int32_t rate, const TextCase* cases, size_t count) {
  HostedMachine m(rate);
  for (size_t i = 0; i < count; ++i) {
    const TextCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << rate << " Hz, parameter " << c.parameter << " value " << c.value);
    const char* text = m.ValueText(c.parameter, c.value);
    if (c.expected == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      // A null here ends this function, so the remaining cases of the list go unchecked, but the
      // calling test carries on.
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.expected);
    }
  }
}

TEST(ValueText, ShowsWhatTheHostPrintsAt44100) {
  // Shape reads as value / 32, so 1 gives 0.03125, shown as 0.03. Attack fits value * value + 1
  // steps at 88200 per second: 6 gives 37 steps, 0.42 ms. The last two rows lie just outside the
  // parameter range on either side.
  const TextCase cases[] = {
      {kLowpass, 1, "1 bins"},        {kLowpass, 128, "128 bins"}, {kShape, 1, "0.03"},
      {kShape, 32, "1.00"},           {kShape, 128, "4.00"},       {kAttack, 0, "0.01 ms"},
      {kAttack, 6, "0.42 ms"},        {kAttack, 32, "11.62 ms"},   {kAttack, 128, "185.77 ms"},
      {kDecay, 0, "10.66 ms"},        {kDecay, 32, "18.96 ms"},    {kDecay, 127, "174725.34 ms"},
      {kDecay, 128, "inf ms"},        {kRelease, 0, "1.07 ms"},    {kRelease, 32, "1.90 ms"},
      {kRelease, 127, "17471.75 ms"}, {kWaveform, 0, nullptr},     {kStrength, 128, nullptr},
      {kNote, 0x41, nullptr},         {kVelocity, 128, nullptr},   {kDelay, 64, nullptr},
      {kBend, 0x41, nullptr},         {kBendTime, 128, nullptr},   {-1, 0, nullptr},
      {kParameterCount, 0, nullptr},
  };
  ExpectTexts(44100, cases, std::size(cases));
}

// Decay and Release times scale inversely with the rate: 174725.34 ms at 44100 Hz becomes
// 174725.34 * 44100 / 48000 = 160528.90 ms. Attack 6 still reads 0.42 ms.
TEST(ValueText, EnvelopeTimesFollowTheRateButTheAttackTextDoesNot) {
  const TextCase at48000[] = {{kDecay, 0, "9.80 ms"},    {kDecay, 127, "160528.90 ms"},
                              {kRelease, 32, "1.74 ms"}, {kRelease, 127, "16052.17 ms"},
                              {kAttack, 6, "0.42 ms"},   {kDecay, 128, "inf ms"}};
  const TextCase at96000[] = {{kDecay, 32, "8.71 ms"}, {kRelease, 0, "0.49 ms"}, {kAttack, 128, "185.77 ms"}};
  const TextCase at0[] = {{kDecay, 127, "7705387.42 ms"}, {kRelease, 0, "47.03 ms"}};  // taken as 1000 Hz
  ExpectTexts(48000, at48000, std::size(at48000));
  ExpectTexts(96000, at96000, std::size(at96000));
  ExpectTexts(0, at0, std::size(at0));
}

// Whatever a misbehaving host passes, the text fits the shared 20-byte buffer.
TEST(ValueText, StaysWithinItsBufferAtExtremeValuesAndRates) {
  const int32_t rates[] = {INT32_MIN, 0, 1000, 44100, 768000, INT32_MAX};
  const int32_t values[] = {INT32_MIN, -100000, -1, 0, 1, 127, 128, 129, 255, 100000, INT32_MAX};
  for (int32_t rate : rates) {
    HostedMachine m(rate);
    // Runs from one below the first parameter to one past the last, so both invalid neighbours are
    // asked too.
    for (int parameter = -1; parameter <= kParameterCount; ++parameter) {
      for (int32_t value : values) {
        const char* text = m.ValueText(parameter, value);
        if (text != nullptr) {
          // At most 19 characters, which leaves the last byte for the terminator.
          EXPECT_LT(std::strlen(text), 20u) << rate << " " << parameter << " " << value;
        }
      }
    }
  }
}

TEST(ValueText, OneBufferServesEveryMachine) {
  HostedMachine a;
  HostedMachine b(96000);
  const char* first = a.ValueText(kLowpass, 5);
  const char* second = b.ValueText(kLowpass, 7);
  // The pointer from machine a now reads b's text, so a caller must use or copy a text before
  // asking any machine for another.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "7 bins");
}

}  // namespace
