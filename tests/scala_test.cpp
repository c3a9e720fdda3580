// The Scala reader and the tuning made from it: what the files say, what is refused and where,
// the offsets of well-known temperaments against their published cents, and the pitch a tuned
// machine plays.
#include "formats/scala.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/scala_tuning.h"
#include "hostkit/tuning.h"
#include "tests/hosted_machine.h"
#include "tests/zero_crossings.h"

namespace {

// The measurement's sample rate; it has to equal the 44100 passed to HostedMachine below, or each
// measured frequency would be scaled by the ratio of the two.
constexpr double kRate = 44100.0;
// As a literal of its own the last escape ends at the closing quote. Written into the text, "\xBF"
// would also take in a hex digit that follows it, such as the A of "A byte order mark" or the 2 of
// a map size.
#define BYTE_ORDER_MARK "\xEF\xBB\xBF"  // a macro, so that it joins the literals after it

// A 12-note .scl text from its eleven pitch lines; the octave closes it.
std::string Scale(const std::vector<std::string>& pitches, const std::string& octave = "2/1") {
  std::string text = "! test.scl\n!\nA test scale\n 12\n!\n";
  for (const std::string& p : pitches) text += " " + p + "\n";
  return text + " " + octave + "\n";
}

// The spellings differ on purpose only in form: "200." with nothing after its point has to read as
// cents just as "200.0" does.
const std::vector<std::string> kEqual = {"100.0", "200.",  "300.0", "400.0",  "500.0", "600.0",
                                         "700.0", "800.0", "900.0", "1000.0", "1100.0"};

// A .kbm text: size, first, last, middle, reference, frequency, octave degree, then the entries.
std::string Map(const std::string& header, const std::vector<std::string>& entries = {}) {
  std::string text = "! test.kbm\n";
  for (size_t start = 0; start < header.size();) {
    // For the last value find returns npos, and min turns that into the header's length. The next
    // start is then one past the end, which stops the loop.
    const size_t end = std::min(header.find(' ', start), header.size());
    text += "!\n" + header.substr(start, end - start) + "\n";
    start = end + 1;
  }
  for (const std::string& e : entries) text += e + "\n";
  return text;
}

// The identity mapping: entry k plays scale degree k, so a map with these entries moves nothing by
// itself and only the header's keys and frequency matter.
const std::vector<std::string> kChromatic = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};

// Takes each text through ReadScalaScale and compares the description and the pitches in cents. A
// ratio r becomes 1200 * log2(r): 3/2 gives 701.955, a bare 5 counts as 5/1 and gives 2786.314,
// and 10/20 falls an octave to -1200.
TEST(ScalaScale, ReadsCentsRatiosCommentsAndLabels) {
  struct Case {
    const char* text;
    std::vector<double> cents;
    const char* description;
  };
  // The first line that is not a comment is the description even when it is empty, as in the third
  // case. A byte order mark has to be dropped before that choice: left in place it would hide the
  // "!" of a first comment, or end up in the description.
  const Case cases[] = {
      {"! c.scl\n!\nCents\n 3\n100.0\n 200.\n\t-5.0 a label\n", {100.0, 200.0, -5.0}, "Cents"},
      {"Ratios\n3\n3/2\n5\n10/20 half\n", {701.955001, 2786.313714, -1200.0}, "Ratios"},
      {"\n2\n! a comment between pitches\n81/64 E\n2/1\n", {407.820003, 1200.0}, ""},
      {"Carriage returns\r\n1\r\n1200.000\r\n", {1200.0}, "Carriage returns"},
      {"Nothing but 1/1\n0\n", {}, "Nothing but 1/1"},
      {"Lines after the pitches mean nothing\n1\n2/1\nnot a pitch\n",
       {1200.0},
       "Lines after the pitches mean nothing"},
      {"Big ratio\n1\n2147483647/1073741824\n", {1200.0000000007}, "Big ratio"},
      {BYTE_ORDER_MARK "! bom.scl\nAfter a byte order mark\n1\n2/1\n", {1200.0}, "After a byte order mark"},
      {BYTE_ORDER_MARK "A byte order mark before the description\n1\n2/1\n",
       {1200.0},
       "A byte order mark before the description"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ScaleReading reading = ReadScalaScale(c.text);
    // The streamed message is evaluated only when the assertion fails, so front() is not called on
    // an empty list. The other tests here use the same form.
    ASSERT_TRUE(reading.errors.empty()) << reading.errors.front().message;
    EXPECT_EQ(reading.scale.description, c.description);
    // An ASSERT rather than an EXPECT, because the loop below indexes both lists by the expected
    // length.
    ASSERT_EQ(reading.scale.cents.size(), c.cents.size());
    for (size_t k = 0; k < c.cents.size(); ++k) EXPECT_NEAR(reading.scale.cents[k], c.cents[k], 1e-6);
  }
}

TEST(ScalaScale, RefusesMalformedFilesAtTheirLine) {
  struct Case {
    const char* text;
    int line;
    const char* message;  // a part of it
  };
  // The number 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so it is
  // just past the limit. "16 / 15" is refused because text after a blank is otherwise a label, and
  // the pitch would pass as a plain 16. The escape character has to come back in the message as
  // the visible text \x1b.
  const Case cases[] = {
      {"", 1, "expected a description line and the number of notes"},
      {"! only comments\nDescription\n", 2, "found the end of the file"},
      {"D\ntwelve\n", 2, "expected the number of notes as a whole number from 0 to 1024, found \"twelve\""},
      {"D\n-1\n", 2, "number of notes"},
      {"D\n2000\n", 2, "from 0 to 1024"},
      {"D\n3\n100.0\n3/2\n", 4, "expected 3 pitches after the number of notes, found 2"},
      {"D\n1\n-3/2\n", 3, "negative ratios have no pitch"},
      {"D\n1\n0/1\n", 3, "expected a ratio of two positive whole numbers up to 2^53, found \"0/1\""},
      {"D\n1\n3/0\n", 3, "positive whole numbers"},
      {"D\n1\n9007199254740993/1\n", 3, "positive whole numbers up to 2^53, found \"9007199254740993/1\""},
      {"D\n1\n3/2/5\n", 3, "or a ratio (such as 3/2), found \"3/2/5\""},
      {"D\n1\n1e3\n", 3, "found \"1e3\""},
      {"D\n1\n12.5.3\n", 3, "found \"12.5.3\""},
      {"D\n1\n.\n", 3, "found \".\""},
      {"D\n2\n100.0\n\n", 4, "found an empty line"},
      {"D\n1\n\x1b[2J\n", 3, "found \"\\x1b[2J\""},
      {"D\n1\n16 / 15\n", 3, "expected a ratio without blanks (such as 16/15), found \"16 / 15\""},
      {"D\n1\n16 /15 a label\n", 3, "without blanks"},
      {"D\n1\n\t16/ 15\n", 3, "without blanks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ScaleReading reading = ReadScalaScale(c.text);
    // Stops the case here when nothing was refused, since front() below needs at least one error.
    ASSERT_FALSE(reading.errors.empty());
    EXPECT_EQ(reading.errors.front().line, c.line);
    EXPECT_NE(reading.errors.front().message.find(c.message), std::string::npos) << reading.errors.front().message;
  }
}

// Reads one full map with an unmapped key, a blank line among the entries and a comment after
// them. The blank line and the comment add no entry, and five entries for a size of 12 are
// accepted: the reader leaves missing ones to the tuning step.
TEST(KeyboardMap, ReadsItsHeaderAndEntries) {
  const KeyboardMapReading reading =
      ReadKeyboardMap(Map("12 0 127 60 69 432.0 12", {"0", "1", "x", "3", "", "4"}) + "! end\n");
  ASSERT_TRUE(reading.errors.empty()) << reading.errors.front().message;
  const KeyboardMap& map = reading.map;
  EXPECT_EQ(map.size, 12);
  EXPECT_EQ(map.firstKey, 0);
  EXPECT_EQ(map.lastKey, 127);
  EXPECT_EQ(map.middleKey, 60);
  EXPECT_EQ(map.referenceKey, 69);
  EXPECT_DOUBLE_EQ(map.referenceHz, 432.0);
  EXPECT_EQ(map.octaveDegree, 12);
  EXPECT_EQ(map.mapping, (std::vector<int>{0, 1, kUnmappedKey, 3, 4}));
  EXPECT_EQ(map.frequencyLine, 13);
}

// Variants that must read without an error: a byte order mark before a comment or before the size
// itself, X in either case, and a range whose first and last key are the same.
TEST(KeyboardMap, ReadsWhatEditorsAndTheFormatAllow) {
  struct Case {
    const char* what;
    std::string text;
    int firstKey;
    int lastKey;
    std::vector<int> mapping;
  };
  const Case cases[] = {
      {"a byte order mark before the first comment",
       BYTE_ORDER_MARK + Map("2 0 127 60 69 440.0 2", {"0", "1"}),
       0,
       127,
       {0, 1}},
      {"a byte order mark before the map size",
       BYTE_ORDER_MARK "2\n0\n127\n60\n69\n440.0\n2\n0\n1\n",
       0,
       127,
       {0, 1}},
      {"an unmapped key written X",
       Map("3 0 127 60 69 440.0 3", {"0", "X", "x"}),
       0,
       127,
       {0, kUnmappedKey, kUnmappedKey}},
      {"one key retuned: the first is the last", Map("1 60 60 60 60 261.6255653 1", {"0"}), 60, 60, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KeyboardMapReading reading = ReadKeyboardMap(c.text);
    ASSERT_TRUE(reading.errors.empty()) << reading.errors.front().line << ": " << reading.errors.front().message;
    EXPECT_EQ(reading.map.firstKey, c.firstKey);
    EXPECT_EQ(reading.map.lastKey, c.lastKey);
    EXPECT_EQ(reading.map.mapping, c.mapping);
  }
}

TEST(KeyboardMap, RefusesMalformedFilesAtTheirLine) {
  struct Case {
    std::string text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {Map("12 0 127 60"), 9, "expected the seven header values of a keyboard map"},
      {Map("twelve 0 127 60 69 440.0 12"), 3, "expected the map size as a whole number from 0 to 1024"},
      {Map("12 0 128 60 69 440.0 12"), 7, "expected the last key to retune as a whole number from 0 to 127"},
      {Map("12 0 127 -1 69 440.0 12"), 9, "middle key"},
      {Map("12 0 127 60 69 0.0 12"), 13, "expected the reference frequency in Hz as a positive number"},
      {Map("12 0 127 60 69 -440 12"), 13, "positive number"},
      {Map("12 0 127 60 69 inf 12"), 13, "found \"inf\""},
      {Map("12 0 127 60 69 440.0 y"), 15, "formal octave's scale degree"},
      {Map("12 100 50 60 69 440.0 12"), 7, "expected the last key to retune at or above the first, 100"},
      {Map("12 0 127 60 69 440.0 12", {"0", "one"}), 17, "or x for an unmapped key, found \"one\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const KeyboardMapReading reading = ReadKeyboardMap(c.text);
    ASSERT_FALSE(reading.errors.empty());
    EXPECT_EQ(reading.errors.front().line, c.line);
    EXPECT_NE(reading.errors.front().message.find(c.message), std::string::npos) << reading.errors.front().message;
  }
}

// Published offsets from equal temperament in cents, C to B.
struct Temperament {
  const char* name;
  std::vector<std::string> pitches;
  // One figure per note name, the pitch minus 100 cents for each semitone above C. In the
  // Pythagorean row E is 81/64, 407.820 cents, less 400 gives 7.820.
  double cents[kTunedNames];
};

// The pitches leave out C, which is the implied 1/1, and the octave, which Scale adds. Each row
// thus has eleven pitches but twelve offsets, the first of them 0.
const Temperament kTemperaments[] = {
    {"12-tone equal temperament", kEqual, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Pythagorean",
     {"256/243", "9/8", "32/27", "81/64", "4/3", "729/512", "3/2", "128/81", "27/16", "16/9", "243/128"},
     {0, -9.775, 3.910, -5.865, 7.820, -1.955, 11.730, 1.955, -7.820, 5.865, -3.910, 9.775}},
    {"quarter-comma meantone",
     {"76.04900", "193.15686", "310.26471", "5/4", "503.42157", "579.47057", "696.57843", "25/16", "889.73529",
      "1006.84314", "1082.89214"},
     {0, -23.951, -6.843, 10.265, -13.686, 3.422, -20.529, -3.422, -27.373, -10.265, 6.843, -17.108}},
    {"Werckmeister III",
     {"256/243", "192.18000", "32/27", "390.22500", "4/3", "1024/729", "696.09000", "128/81", "888.27000", "16/9",
      "1092.18000"},
     {0, -9.775, -7.820, -5.865, -9.775, -1.955, -11.730, -3.910, -7.820, -11.730, -3.910, -7.820}},
    {"Kirnberger III",
     {"256/243", "193.15686", "32/27", "5/4", "4/3", "45/32", "696.57843", "128/81", "889.73529", "16/9", "15/8"},
     {0, -9.775, -6.843, -5.865, -13.686, -1.955, -9.776, -3.422, -7.820, -10.265, -3.910, -11.731}},
    {"Vallotti",
     {"94.13500", "196.09000", "298.04500", "392.18000", "501.95500", "592.18000", "698.04500", "796.09000",
      "894.13500", "1000.00000", "1090.22500"},
     {0, -5.865, -3.910, -1.955, -7.820, 1.955, -7.820, -1.955, -3.910, -5.865, 0, -9.775}},
};

// Runs each temperament through TuningFromScala without a keyboard map and checks both results:
// the exact offsets in cents and the machine attributes made from them.
TEST(Tuning, TemperamentsGiveTheirPublishedOffsets) {
  for (const Temperament& t : kTemperaments) {
    SCOPED_TRACE(t.name);
    const std::string text = Scale(t.pitches);
    const TuningReading reading = TuningFromScala({"t.scl", text}, nullptr);
    ASSERT_TRUE(reading.errors.empty()) << reading.errors.front();
    for (int name = 0; name < kTunedNames; ++name) {
      SCOPED_TRACE(TunedNameText(name));
      // The published figures are rounded to a thousandth of a cent; the attributes to a tenth.
      EXPECT_NEAR(reading.tuning.cents[name], t.cents[name], 0.0011);
      // Undoes the attribute's scaling: kDefaultAttribute stands for no offset, and
      // kTuningStepsPerCent turns steps back into cents.
      const double attributeCents = (reading.tuning.attributes[name] - kDefaultAttribute) / kTuningStepsPerCent;
      // Rounding to a tenth of a cent moves a value by at most 0.05; the 0.0011 on top is the
      // allowance already given to the published figures.
      EXPECT_NEAR(attributeCents, t.cents[name], 0.0511);
    }
  }
}

// Uses an equal scale throughout, so any offset that appears comes from the map alone.
TEST(Tuning, AKeyboardMapPlacesTheScaleAndItsReferencePitch) {
  struct Case {
    const char* what;
    std::string map;
    double cents[kTunedNames];
  };
  const double a432 = 1200.0 * std::log2(432.0 / 440.0);  // -31.767 cents
  // In the swapped case C plays degree 1, 100 cents above its equal pitch, and C# plays degree 0,
  // 100 below its own. The other names stay at 0 because the reference is D, whose entry is
  // unchanged. In the 60 to 71 case the range is exactly twelve keys, the least that holds every
  // name.
  const Case cases[] = {
      {"A = 432 Hz moves every name alike",
       Map("12 0 127 60 69 432.0 12", kChromatic),
       {a432, a432, a432, a432, a432, a432, a432, a432, a432, a432, a432, a432}},
      {"linear map, A = 440 Hz", Map("0 0 127 60 69 440.0 0"), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a shorter range still covers every name",
       Map("0 60 71 60 60 261.6255653 0"),
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"degree 0 on D: D keeps 440 Hz's D, every name one step lower in the scale",
       Map("12 0 127 62 62 293.6647679 12", kChromatic),
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a swapped pair of entries swaps two names' pitches",
       Map("12 0 127 60 62 293.6647679 12", {"1", "0", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}),
       {100, -100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  const std::string scale = Scale(kEqual);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TuningText map{"t.kbm", c.map};
    const TuningReading reading = TuningFromScala({"t.scl", scale}, &map);
    ASSERT_TRUE(reading.errors.empty()) << reading.errors.front();
    for (int name = 0; name < kTunedNames; ++name) {
      SCOPED_TRACE(TunedNameText(name));
      EXPECT_NEAR(reading.tuning.cents[name], c.cents[name], 1e-3);
    }
  }
}

// Refusals from TuningFromScala, which demands more than the readers: twelve notes, a 2/1 octave
// and one offset per name that holds in all octaves. Errors of the readers themselves also pass
// through here, now with the file's name in front.
TEST(Tuning, RefusesWhatTheTwelveNamesCannotPlay) {
  struct Case {
    std::string scale;
    std::string map;       // empty: none
    const char* expected;  // the message's start: FILE:LINE
    // A part of the message after its file and line, also used as the trace.
    const char* why;
  };
  const std::vector<std::string> seven = {"200.0", "400.0", "500.0", "700.0", "900.0", "1100.0", "2/1"};
  std::string sevenNotes = "Seven\n7\n";
  for (const std::string& p : seven) sevenNotes += p + "\n";
  std::vector<std::string> wide = kEqual;
  wide[3] = "1700.0";  // E 1300 cents up
  // With entries repeating from the middle key, key 2 lies 58 below 60 and falls on entry 2, so an
  // x there is first met at D-1. Key 116 lies 56 above, which leaves 8 after four rounds of 12,
  // one past the eight entries given. A repeat of 7 keys, or an octave of 11 degrees, would give
  // the same name different offsets in different octaves. A at 1000 Hz would need about 1421
  // cents.
  const Case cases[] = {
      {sevenNotes, "", "t.scl:2: ", "expected a scale of 12 notes, found 7"},
      {Scale(kEqual, "3/1"), "",
       "t.scl:17: ", "repeat at the octave (2/1, 1200.0 cents), found 1901.955 cents (3/1)"},
      {Scale(kEqual, "1200.1"), "", "t.scl:17: ", "found 1200.100 cents"},
      {Scale(wide), "", "t.scl:9: ", "found E- at +1300.000 cents"},
      {"Broken\n12\n", "", "t.scl:2: ", "expected 12 pitches"},
      {Scale(kEqual),
       Map("12 0 127 60 69 440.0 12", {"0", "1", "x", "3", "4", "5", "6", "7", "8", "9", "10", "11"}),
       "t.kbm:18: ", "found D-1 (key 2) marked x"},
      {Scale(kEqual), Map("12 0 127 60 60 261.6255653 12", {"0", "1", "2"}),
       "t.kbm:3: ", "found D#1 (key 3) without an entry"},
      {Scale(kEqual), Map("12 0 127 60 63 440.0 12", {"0", "1", "2"}),
       "t.kbm:11: ", "reference key, D#6 (key 63), to be mapped"},
      {Scale(kEqual), Map("7 0 127 60 60 261.6255653 12", {"0", "2", "4", "5", "7", "9", "11"}),
       "t.kbm:", "expected one offset per note name"},
      {Scale(kEqual), Map("12 0 127 60 60 261.6255653 11", kChromatic), "t.kbm:", "in every octave"},
      {Scale(kEqual), Map("0 60 70 60 60 261.6255653 0"), "t.kbm:5: ", "found none for B-"},
      // One key retuned is a map the reader takes; the tuning lacks the other eleven names.
      {Scale(kEqual), Map("0 60 60 60 60 261.6255653 0"),
       "t.kbm:5: ", "(60 to 60) to hold every note name, found none for C#"},
      {Scale(kEqual), Map("0 0 127 60 69 1000.0 0"), "t.kbm:13: ", "beyond the machine's offsets"},
      {Scale(kEqual), Map("12 0 127 60 116 440.0 12", {"0", "1", "2", "3", "4", "5", "6", "7"}),
       "t.kbm:11: ", "expected the reference key, key 116, to be mapped"},
      {Scale(kEqual), Map("0 0 127 60 69 440.0"), "t.kbm:13: ", "expected the seven header values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const TuningText map{"t.kbm", c.map};
    // An empty map text means that no map is passed at all, which is different from passing a map
    // file with nothing in it.
    const TuningReading reading = TuningFromScala({"t.scl", c.scale}, c.map.empty() ? nullptr : &map);
    ASSERT_FALSE(reading.errors.empty());
    const std::string& error = reading.errors.front();
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

// Follows a tuning the whole way: scale text to offsets, offsets to attributes, attributes to a
// running machine, and the rendered sound back to a frequency. One name is taken from each unequal
// temperament.
TEST(Tuning, ARenderedNoteSoundsWithin0Point1CentOfItsScale) {
  struct Case {
    const char* temperament;
    int name;  // 0 (C) to 11 (B), played in octave 6 (middle C's)
  };
  const Case cases[] = {{"Pythagorean", 4},
                        {"quarter-comma meantone", 8},
                        {"Werckmeister III", 6},
                        {"Kirnberger III", 11},
                        {"Vallotti", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.temperament << " " << TunedNameText(c.name));
    // The result is dereferenced at once, so each name in the cases has to be spelled exactly as
    // in kTemperaments.
    const Temperament& t =
        *std::find_if(std::begin(kTemperaments), std::end(kTemperaments),
                      [&](const Temperament& x) { return std::string(x.name) == c.temperament; });
    const std::string text = Scale(t.pitches);
    const TuningReading reading = TuningFromScala({"t.scl", text}, nullptr);
    ASSERT_TRUE(reading.errors.empty());
    // Starts with every attribute at its default, so the tuning is the only thing that differs,
    // and ApplyTuning then writes into the list before the machine is built from it.
    std::vector<int32_t> attributes(kAttributeCount, kDefaultAttribute);
    ApplyTuning(reading.tuning, &attributes);
    HostedMachine m(44100, 1102, 1, {}, attributes.data());
    // The fundamental alone, read nearly linearly and held at full level, so the crossings show it.
    m.SetGlobal(kLowpass, 1);
    m.SetGlobal(kStrength, 0);
    m.SetGlobal(kShape, 1);
    m.SetGlobal(kAttack, 0);
    m.SetGlobal(kDecay, 128);
    // The octave goes in the high four bits and the name, counted from 1, in the low four: E is
    // 0x65 and B is 0x6C.
    m.Note(0, static_cast<uint8_t>(0x60 | (c.name + 1)), 128);
    std::vector<float> out;
    m.TickAndRender(out);
    m.RenderInto(out, 2 * 44100);
    // The scale's own pitch: degree `name` above the machine's C-6 (key 60).
    const double degree = c.name == 0 ? 0.0 : ReadScalaScale(text).scale.cents[c.name - 1];
    // Key 60 is five octaves above key 0, hence the factor 32. The scale's list has no entry for
    // 1/1, so name 4 reads cents[3]; for Pythagorean E that is 407.820 cents, or 81/64 times key
    // 60.
    const double expected = kKeyZeroHz * 32.0 * std::exp2(degree / 1200.0);
    // Starts at sample 4410, a tenth of a second in, so the note's onset does not count towards
    // the measured frequency.
    const double measured = ZeroCrossingFrequency(out, 4410, out.size(), kRate);
    // The limit of 0.1 cent has to cover both the attribute's rounding, up to 0.05, and the error
    // of the measurement.
    EXPECT_NEAR(1200.0 * std::log2(measured / expected), 0.0, 0.1);
    // What the attributes promise, rounded to a tenth of a cent.
    EXPECT_NEAR(1200.0 * std::log2(KeyFrequency(reading.tuning, 60 + c.name) / expected), 0.0, 0.0501);
  }
}

}  // namespace
