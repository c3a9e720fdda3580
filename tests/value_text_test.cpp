// The texts a host shows for parameter values, read through the operation table.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "tests/hosted_machine.h"

namespace {

struct TextCase {
  int parameter;
  int32_t value;
  const char* expected;  // null: no text
};

void ExpectTexts(int32_t rate, const TextCase* cases, size_t count) {
  HostedMachine m(rate);
  for (size_t i = 0; i < count; ++i) {
    const TextCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << rate << " Hz, parameter " << c.parameter << " value " << c.value);
    const char* text = m.ValueText(c.parameter, c.value);
    if (c.expected == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.expected);
    }
  }
}

TEST(ValueText, ShowsWhatTheHostPrintsAt44100) {
  const TextCase cases[] = {
      {2, 1, "1 bins"},         {2, 128, "128 bins"},      {3, 1, "0.03"},
      {3, 32, "1.00"},          {3, 128, "4.00"},          {4, 0, "0.01 ms"},
      {4, 6, "0.42 ms"},        {4, 32, "11.62 ms"},       {4, 128, "185.77 ms"},
      {5, 0, "10.66 ms"},       {5, 32, "18.96 ms"},       {5, 127, "174725.34 ms"},
      {5, 128, "inf ms"},       {6, 0, "1.07 ms"},         {6, 32, "1.90 ms"},
      {6, 127, "17471.75 ms"},  {0, 0, nullptr},           {1, 128, nullptr},
      {7, 0x41, nullptr},       {8, 128, nullptr},         {9, 64, nullptr},
      {10, 0x41, nullptr},      {11, 128, nullptr},        {-1, 0, nullptr},
      {12, 0, nullptr},
  };
  ExpectTexts(44100, cases, std::size(cases));
}

TEST(ValueText, EnvelopeTimesFollowTheRateButTheAttackTextDoesNot) {
  const TextCase at48000[] = {{5, 0, "9.80 ms"}, {5, 127, "160528.90 ms"}, {6, 32, "1.74 ms"},
                              {6, 127, "16052.17 ms"}, {4, 6, "0.42 ms"}, {5, 128, "inf ms"}};
  const TextCase at96000[] = {{5, 32, "8.71 ms"}, {6, 0, "0.49 ms"}, {4, 128, "185.77 ms"}};
  const TextCase at0[] = {{5, 127, "7705387.42 ms"}, {6, 0, "47.03 ms"}};  // taken as 1000 Hz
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
    for (int parameter = -1; parameter <= 12; ++parameter) {
      for (int32_t value : values) {
        const char* text = m.ValueText(parameter, value);
        if (text != nullptr) {
          EXPECT_LT(std::strlen(text), 20u) << rate << " " << parameter << " " << value;
        }
      }
    }
  }
}

TEST(ValueText, OneBufferServesEveryMachine) {
  HostedMachine a;
  HostedMachine b(96000);
  const char* first = a.ValueText(2, 5);
  const char* second = b.ValueText(2, 7);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "7 bins");
}

}  // namespace
