// What a host reads before any machine exists: the description records, through GetInfo.
#include <gtest/gtest.h>

#include <string>

#include "tests/hosted_machine.h"

namespace {

// One expected row, filled by position from the braces in kExpected, so the field order here must
// match the order of the values there.
struct ParameterRow {
  int kind;
  const char* name;
  const char* description;
  // In every row noValue lies outside minimum..maximum (255 above a maximum of 254, or 0 below a
  // minimum of 1), so "no change" can't be mistaken for a setting.
  int minimum, maximum, noValue, flags, defaultValue;
};

// Indexed like the record's parameters: rows 0 to 6 are the globals, rows 7 to 11 the fields of
// one track. A note's maximum of 156 is 0x9C, octave 9 and name 12 (B).
const ParameterRow kExpected[12] = {
    {2, "Waveform", "Waveform", 0, 254, 255, 2, 0},
    {2, "Strength", "Strength", 0, 128, 255, 2, 128},
    {2, "Lowpass", "Lowpass", 1, 128, 255, 2, 128},
    {2, "Shape", "Shape", 1, 128, 255, 2, 32},
    {2, "Attack", "Attack", 0, 128, 255, 2, 6},
    {2, "Decay", "Decay", 0, 128, 255, 2, 32},
    {2, "Release", "Release", 0, 127, 255, 2, 32},
    {0, "Note", "Note", 1, 156, 0, 0, 0},
    {2, "Velocity", "Trigger velocity", 0, 128, 255, 0, 128},
    {2, "Delay", "Trigger delay", 0, 127, 255, 0, 0},
    {0, "Bend", "Bend to note", 1, 156, 0, 0, 0},
    {2, "BendTime", "Bend time", 1, 128, 0, 0, 128},
};

const char* const kAttributeNames[12] = {
    "C offset (cents/10)",  "C# offset (cents/10)", "D offset (cents/10)",  "D# offset (cents/10)",
    "E offset (cents/10)",  "F offset (cents/10)",  "F# offset (cents/10)", "G offset (cents/10)",
    "G# offset (cents/10)", "A offset (cents/10)",  "A# offset (cents/10)", "B offset (cents/10)",
};

TEST(Description, HeaderFieldsAreTheMachinesOwn) {
  const MachineInfo& info = *BuiltMachineLibrary().getInfo();
  EXPECT_EQ(info.type, 1);
  EXPECT_EQ(info.version, 15);
  EXPECT_EQ(info.flags, 0);
  EXPECT_EQ(info.minTracks, 1);
  EXPECT_EQ(info.maxTracks, 16);
  EXPECT_EQ(info.globalParameterCount, 7);
  EXPECT_EQ(info.trackParameterCount, 5);
  EXPECT_EQ(info.attributeCount, 12);
  EXPECT_STREQ(info.name, "zt morvenda2");
  EXPECT_STREQ(info.shortName, "morvenda2");
  // Stops the test on null, because building a std::string from a null pointer is undefined.
  ASSERT_NE(info.author, nullptr);
  EXPECT_GT(std::string(info.author).size(), 0u);
  EXPECT_STREQ(info.commands, "About zt morvenda2...");
  EXPECT_EQ(info.lastPointer, nullptr);
}

TEST(Description, ParameterTableIsExact) {
  const MachineInfo& info = *BuiltMachineLibrary().getInfo();
  // Fatal on a mismatch, since the loop below indexes both tables up to 11.
  ASSERT_EQ(info.globalParameterCount + info.trackParameterCount, 12);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(testing::Message() << "parameter " << i);
    const ParameterInfo& p = *info.parameters[i];
    const ParameterRow& e = kExpected[i];
    EXPECT_EQ(p.kind, e.kind);
    // Compares the characters, as the library's strings have addresses of their own.
    EXPECT_STREQ(p.name, e.name);
    EXPECT_STREQ(p.description, e.description);
    EXPECT_EQ(p.minimum, e.minimum);
    EXPECT_EQ(p.maximum, e.maximum);
    EXPECT_EQ(p.noValue, e.noValue);
    EXPECT_EQ(p.flags, e.flags);
    EXPECT_EQ(p.defaultValue, e.defaultValue);
  }
}

TEST(Description, AttributeTableIsExact) {
  const MachineInfo& info = *BuiltMachineLibrary().getInfo();
  for (int i = 0; i < info.attributeCount; ++i) {
    SCOPED_TRACE(testing::Message() << "attribute " << i);
    const AttributeInfo& a = *info.attributes[i];
    EXPECT_STREQ(a.name, kAttributeNames[i]);
    EXPECT_EQ(a.minimum, 0);
    EXPECT_EQ(a.maximum, 24000);
    // The middle of the range means no offset. At 1000 steps per semitone, 0 and 24000 lie 12
    // semitones below and above it.
    EXPECT_EQ(a.defaultValue, 12000);
  }
}

TEST(Description, SameRecordBeforeAndAfterMachinesLive) {
  const MachineInfo* before = BuiltMachineLibrary().getInfo();
  {
    HostedMachine a;
    HostedMachine b(48000);
    // Compares addresses, not contents: two live machines at different sample rates must not make
    // the library hand out another record.
    EXPECT_EQ(BuiltMachineLibrary().getInfo(), before);
  }
  EXPECT_EQ(BuiltMachineLibrary().getInfo(), before);
  // Reads through the pointer taken before either machine existed, so the record must outlive
  // both.
  EXPECT_STREQ(before->name, "zt morvenda2");
}

}  // namespace
