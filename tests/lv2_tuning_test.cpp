// The plug-in's tuning: the twelve tuning ports, a Scala scale and keyboard map loaded through the
// scala and keyboard parameters by the worker, the MIDI Tuning Standard's scale/octave messages of both forms,
// which of them wins, and the state that keeps what is not a port, round trip exact.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostkit/tuning.h"
#include "hostkit/tuning_message.h"
#include "tests/lv2_host.h"
#include "tests/zero_crossings.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kKeyE = 64;  // E-6; name 4
constexpr int kNameE = 4;
constexpr double kTolerance = 0.1;  // cents
const char* const kPythagorean =
    "! pyth.scl\n!\nPythagorean, from C\n 12\n!\n 256/243\n 9/8\n 32/27\n 81/64\n 4/3\n 729/512\n 3/2\n"
    " 128/81\n 27/16\n 16/9\n 243/128\n 2/1\n";
constexpr double kPythagoreanE = 407.820;  // cents above C
constexpr double kPythagoreanA = 905.865;
constexpr int kKeyA = 69;  // A-6, 440 Hz in equal temperament
// A = 432 Hz, degree 0 on C: examples/tunings/a432.kbm without its comments.
const char* const kA432 = "! a432.kbm\n12\n0\n127\n60\n69\n432.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
const double kA432Cents = 1200.0 * std::log2(432.0 / 440.0);
// Equal temperament but for E, 10 cents up or down.
const char* const kRaisedE =
    "E up 10 cents\n12\n100.0\n200.0\n300.0\n410.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n";
const char* const kLoweredE =
    "E down 10 cents\n12\n100.0\n200.0\n300.0\n390.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n";

// A host playing the fundamental alone (as tickhost's tuning tests), so that zero crossings show
// the pitch. The gain stays at its default: a first block then plays as after a re-activation.
struct PureHost : Lv2Host {
  PureHost() : Lv2Host(kRate) {
    Set("lowpass", 1.0f);
    Set("strength", 0.0f);
    Set("shape", 1.0f);
    Set("attack", 0.0f);
    Set("decay", 128.0f);
  }
};

double CentsOf(const std::vector<float>& out, double fromSeconds, double toSeconds, int key) {
  const double f = ZeroCrossingFrequency(out, static_cast<size_t>(fromSeconds * kRate),
                                         static_cast<size_t>(toSeconds * kRate), kRate);
  return 1200.0 * std::log2(f / KeyFrequency(DefaultTuning(), key));
}

HostEvent Message(int64_t frame, int tenths, bool twoBytes, bool realTime, uint8_t device = kAllDevices,
                  uint8_t bitmap0 = 0x03, uint8_t bitmap1 = 0x7F, uint8_t bitmap2 = 0x7F, int name = kNameE) {
  TuningOffsets offsets{};
  offsets.tenths[name] = static_cast<int16_t>(tenths);
  uint8_t m[kTuningMessage2Size];
  const uint32_t size = WriteTuningMessage(offsets, twoBytes, realTime, m);
  m[2] = device;
  m[5] = bitmap0;
  m[6] = bitmap1;
  m[7] = bitmap2;
  return {frame, std::vector<uint8_t>(m, m + size)};
}

TEST(Lv2Tuning, ATuningPortMovesItsNoteName) {
  PureHost alone;
  alone.Set("tune_e", 13.7f);
  EXPECT_NEAR(CentsOf(alone.Render({NoteOn(0, kKeyE)}, kRate, 256), 0.1, 1.0, kKeyE), 13.7, kTolerance);
  PureHost a;
  a.Set("tune_a", -50.04f);  // rounded to the machine's tenth of a cent
  EXPECT_NEAR(CentsOf(a.Render({NoteOn(0, 69)}, kRate, 256), 0.1, 1.0, 69), -50.0, kTolerance);
}

TEST(Lv2Tuning, TuningMessagesOfBothFormsRetuneAsTheyAddressThePlugin) {
  struct Case {
    const char* what;
    HostEvent message;
    double cents;  // E's expected offset
  };
  const Case cases[] = {
      {"1-byte, non-real-time", Message(0, 230, false, false), 23.0},
      {"1-byte, real-time", Message(0, -640, false, true), -64.0},
      {"1-byte, the highest value", Message(0, 630, false, true), 63.0},
      {"2-byte, non-real-time", Message(0, 137, true, false), 13.7},
      {"2-byte, real-time, device 0", Message(0, -555, true, true, kTuningDeviceId), -55.5},
      {"2-byte, the lowest value", Message(0, -1000, true, true), -100.0},
      {"another device", Message(0, 230, false, false, 0x05), 0.0},
      {"channel 16 only: every channel plays", Message(0, 230, true, false, kAllDevices, 0x02, 0, 0), 23.0},
      {"channel 1 only", Message(0, 230, true, false, kAllDevices, 0, 0, 0x01), 23.0},
      {"no channel", Message(0, 230, true, false, kAllDevices, 0, 0, 0), 0.0},
      {"another name", Message(0, 230, false, false, kAllDevices, 3, 0x7F, 0x7F, kNameE + 1), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PureHost host;
    const std::vector<float> out = host.Render(Sorted({c.message, NoteOn(480, kKeyE)}), kRate, 256);
    EXPECT_NEAR(CentsOf(out, 0.1, 1.0, kKeyE), c.cents, kTolerance);
  }
  // Cut or damaged messages change nothing.
  HostEvent cut = Message(0, 230, true, true);
  cut.midi.pop_back();
  HostEvent damaged = Message(0, 230, false, true);
  damaged.midi[10] = 0x90;
  for (const HostEvent& bad : {cut, damaged}) {
    PureHost host;
    EXPECT_NEAR(CentsOf(host.Render(Sorted({bad, NoteOn(480, kKeyE)}), kRate, 256), 0.1, 1.0, kKeyE), 0.0,
                kTolerance);
  }
}

TEST(Lv2Tuning, AMessageRetunesTheSoundingNoteThroughTheBend) {
  PureHost host;
  const std::vector<float> out = host.Render(
      Sorted({NoteOn(0, kKeyE), Message(24000, 400, true, true), {36000, {0xE0, 0x7F, 0x7F}}}), 1.2 * kRate, 256);
  EXPECT_NEAR(CentsOf(out, 0.1, 0.49, kKeyE), 0.0, kTolerance);
  EXPECT_NEAR(CentsOf(out, 0.52, 0.74, kKeyE), 40.0, kTolerance);
  // The wheel adds to the message's tuning: a full bend up, two semitones, on top of it.
  EXPECT_NEAR(CentsOf(out, 0.77, 1.2, kKeyE), 240.0, 0.5);
}

TEST(Lv2Tuning, TheScalaParameterLoadsAFileOffTheAudioThread) {
  const std::string path = WriteTemporaryFile("pyth.scl", kPythagorean);
  PureHost host;
  const std::vector<float> out = host.Render(Sorted({LoadScala(0, path), NoteOn(4800, kKeyE)}), kRate, 256);
  EXPECT_EQ(host.WorkDone(), 1u);
  EXPECT_NEAR(CentsOf(out, 0.2, 1.0, kKeyE), kPythagoreanE - 400.0, kTolerance);
  // A file the reader refuses, or a missing one, leaves the tuning as it was.
  const std::string bad =
      WriteTemporaryFile("seven.scl", "Seven\n7\n200.0\n400.0\n500.0\n700.0\n900.0\n1100.0\n2/1\n");
  const std::vector<float> after =
      host.Render(Sorted({LoadScala(0, bad), LoadScala(100, path + ".missing"), NoteOn(4800, kKeyE)}), kRate, 256);
  EXPECT_NEAR(CentsOf(after, 0.2, 1.0, kKeyE), kPythagoreanE - 400.0, kTolerance);
}

// A keyboard map joins the latest scale, loaded before or after it; before any scale it places
// 12-tone equal temperament, so that loading it alone is heard at once.
TEST(Lv2Tuning, TheKeyboardParameterPlacesTheScaleAtTheMapsReferencePitch) {
  const std::string scale = WriteTemporaryFile("pyth.scl", kPythagorean);
  const std::string map = WriteTemporaryFile("a432.kbm", kA432);
  const double pythagoreanE = kA432Cents + (kPythagoreanE - kPythagoreanA) - (400.0 - 900.0);
  struct Case {
    const char* what;
    std::vector<HostEvent> loads;  // in this order
    int key;
    double cents;
  };
  const Case cases[] = {
      {"the map alone: A", {LoadKeyboard(0, map)}, kKeyA, kA432Cents},
      {"the map alone: E", {LoadKeyboard(0, map)}, kKeyE, kA432Cents},
      {"a scale, then the map: A", {LoadScala(0, scale), LoadKeyboard(0, map)}, kKeyA, kA432Cents},
      {"a scale, then the map: E", {LoadScala(0, scale), LoadKeyboard(0, map)}, kKeyE, pythagoreanE},
      {"the map, then a scale: A", {LoadKeyboard(0, map), LoadScala(0, scale)}, kKeyA, kA432Cents},
      {"the map, then a scale: E", {LoadKeyboard(0, map), LoadScala(0, scale)}, kKeyE, pythagoreanE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PureHost host;
    for (const HostEvent& load : c.loads) host.Render({load}, 256, 256);
    EXPECT_EQ(host.WorkDone(), c.loads.size());
    EXPECT_NEAR(CentsOf(host.Render({NoteOn(0, c.key)}, kRate, 256), 0.1, 1.0, c.key), c.cents, kTolerance);
  }
}

// A refused map, or a missing one, changes neither the sound nor the session.
TEST(Lv2Tuning, ARefusedKeyboardMapChangesNothing) {
  const std::string scale = WriteTemporaryFile("pyth.scl", kPythagorean);
  const std::string unmapped = WriteTemporaryFile(  // D marked x: the machine plays every key
      "x.kbm", "12\n0\n127\n60\n69\n432.0\n12\n0\n1\nx\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
  const std::string cut = WriteTemporaryFile("cut.kbm", "12\n0\n127\n60\n69\n");
  for (const std::string& bad : {unmapped, cut, scale + ".missing.kbm", std::string("/dev/zero")}) {
    SCOPED_TRACE(bad);
    PureHost host;
    host.Render({LoadScala(0, scale)}, 256, 256);
    const std::string before = host.SaveState();
    host.Render({LoadKeyboard(0, bad)}, 256, 256);
    EXPECT_EQ(host.WorkDone(), 2u);
    EXPECT_EQ(host.SaveState(), before);
    EXPECT_NEAR(CentsOf(host.Render({NoteOn(0, kKeyE)}, kRate, 256), 0.1, 1.0, kKeyE), kPythagoreanE - 400.0,
                kTolerance);
  }
}

TEST(Lv2Tuning, TheLastOfPortsFileAndMessageWins) {
  const std::string path = WriteTemporaryFile("pyth.scl", kPythagorean);
  PureHost host;
  host.Set("tune_e", 10.0f);
  // The port, then the file, then a message.
  std::vector<float> out = host.Render(Sorted({NoteOn(0, kKeyE)}), 0.5 * kRate, 256);
  EXPECT_NEAR(CentsOf(out, 0.1, 0.5, kKeyE), 10.0, kTolerance);
  out = host.Render(Sorted({LoadScala(0, path), NoteOn(4800, kKeyE)}), 0.5 * kRate, 256);
  EXPECT_NEAR(CentsOf(out, 0.2, 0.5, kKeyE), kPythagoreanE - 400.0, kTolerance);
  out = host.Render(Sorted({Message(0, -200, true, true), NoteOn(4800, kKeyE)}), 0.5 * kRate, 256);
  EXPECT_NEAR(CentsOf(out, 0.2, 0.5, kKeyE), -20.0, kTolerance);
  // Moving any port makes the twelve ports the tuning again.
  host.Set("tune_c", 1.0f);
  out = host.Render(Sorted({NoteOn(4800, kKeyE)}), 0.5 * kRate, 256);
  EXPECT_NEAR(CentsOf(out, 0.2, 0.5, kKeyE), 10.0, kTolerance);
}

// A session of each tuning source, saved, restored into a new instance and saved again.
TEST(Lv2Tuning, TheStateRoundTripIsExactAndPlaysTheSame) {
  const std::string path = WriteTemporaryFile("pyth.scl", kPythagorean);
  const std::string map = WriteTemporaryFile("a432.kbm", kA432);
  struct Case {
    const char* what;
    std::vector<HostEvent> events;
    double cents;
    std::vector<const char*> kept;  // in the saved state: the files' names and their texts
  };
  const Case cases[] = {
      {"ports", {}, 10.0, {}},
      {"a file", {LoadScala(0, path)}, kPythagoreanE - 400.0, {"pyth.scl", "Pythagorean, from C"}},
      {"a message", {Message(0, -200, false, false)}, -20.0, {}},
      {"a map alone", {LoadKeyboard(0, map)}, kA432Cents, {"a432.kbm", "! a432.kbm"}},
      {"a file and a map",
       {LoadScala(0, path), LoadKeyboard(128, map)},
       kA432Cents + (kPythagoreanE - kPythagoreanA) + 500.0,
       {"pyth.scl", "Pythagorean, from C", "a432.kbm", "! a432.kbm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PureHost first;
    first.Set("tune_e", 10.0f);
    first.Set("decay", 100.0f);
    first.Render(Sorted(c.events), 4800, 256);
    const std::string saved = first.SaveState();
    for (const char* kept : c.kept) EXPECT_NE(saved.find(kept), std::string::npos) << kept;
    PureHost second;
    second.RestoreState(saved);
    EXPECT_EQ(second.SaveState(), saved);
    first.Reactivate();
    const std::vector<HostEvent> notes = Sorted({NoteOn(0, kKeyE), NoteOn(100, 60), NoteOff(30000, kKeyE)});
    const std::vector<float> a = first.Render(notes, kRate, 256);
    const std::vector<float> b = second.Render(notes, kRate, 256);
    ASSERT_GT(Rms(a, 0, a.size()), 1e-3);
    EXPECT_EQ(a, b);
    PureHost alone;
    alone.RestoreState(saved);
    EXPECT_NEAR(CentsOf(alone.Render({NoteOn(0, kKeyE)}, kRate, 256), 0.1, 1.0, kKeyE), c.cents, kTolerance);
  }
}

// A damaged session (an unknown source, offsets beyond the reach or not numbers, a file source
// without its file) restores the ports alone: the saved port values play, nothing else.
TEST(Lv2Tuning, ADamagedStateRestoresThePortsAlone) {
  PureHost first;
  first.Set("tune_e", 10.0f);
  first.Render(Sorted({Message(0, -200, false, false)}), 4800, 256);
  const std::string saved = first.SaveState();
  const std::string offsets = "\"0 0 0 0 -200 0 0 0 0 0 0 0\"";
  const std::string source = "\"message\"";
  ASSERT_NE(saved.find(offsets), std::string::npos) << saved;
  ASSERT_NE(saved.find(source), std::string::npos) << saved;
  const struct {
    const char* what;
    std::string from, to;
  } damages[] = {
      {"unknown source", source, "\"somewhere\""},
      {"a file source without its file", source, "\"file\""},
      {"an offset beyond the reach", offsets, "\"0 0 0 0 99999 0 0 0 0 0 0 0\""},
      {"eleven offsets", offsets, "\"0 0 0 0 -200 0 0 0 0 0 0\""},
      {"a word among the offsets", offsets, "\"0 0 0 0 flat 0 0 0 0 0 0 0\""},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    std::string damaged = saved;
    damaged.replace(damaged.find(d.from), d.from.size(), d.to);
    PureHost restored;
    restored.RestoreState(damaged);
    EXPECT_NEAR(CentsOf(restored.Render({NoteOn(0, kKeyE)}, kRate, 256), 0.1, 1.0, kKeyE), 10.0, kTolerance);
  }
}

// A file whose name and text are not UTF-8 (a Latin-1 name and description): the session keeps
// them in a form the host writes and reads back unchanged, and the tuning plays the same.
TEST(Lv2Tuning, NamesAndTextsThatAreNotUtf8SurviveTheSession) {
  std::string latin1 = kPythagorean;
  latin1.replace(latin1.find("Pythagorean"), 11,
                 "Pythagor\xe9"
                 "en");
  const std::string path = WriteTemporaryFile("caf\xe9-\xff.scl", latin1);
  PureHost first;
  first.Render({LoadScala(0, path)}, 256, 256);
  ASSERT_EQ(first.WorkDone(), 1u);
  const std::string saved = first.SaveState();
  // Each byte that is not UTF-8 as \xNN, its backslash escaped in the session's Turtle.
  EXPECT_NE(saved.find(R"(caf\\xe9-\\xff.scl")"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"(Pythagor\\xe9en, from C)"), std::string::npos) << saved;
  LilvState* readable = lilv_state_new_from_string(first.World(), first.UridMap(), saved.c_str());
  ASSERT_NE(readable, nullptr) << saved;
  lilv_state_free(readable);
  PureHost second;
  second.RestoreState(saved);
  EXPECT_EQ(second.SaveState(), saved);
  EXPECT_NEAR(CentsOf(second.Render({NoteOn(0, kKeyE)}, kRate, 256), 0.1, 1.0, kKeyE), kPythagoreanE - 400.0,
              kTolerance);
}

// A port's value is kept to the machine's tenth of a cent by rounding, as the session saves it.
TEST(Lv2Tuning, ATuningPortRoundsToTheNearestTenthOfACent) {
  const struct {
    float cents;
    const char* saved;  // the session's twelve offsets, in tenths of a cent
  } cases[] = {
      {0.7f, "0 0 0 0 7 0 0 0 0 0 0 0"},      {-0.7f, "0 0 0 0 -7 0 0 0 0 0 0 0"},
      {13.76f, "0 0 0 0 138 0 0 0 0 0 0 0"},  {-13.76f, "0 0 0 0 -138 0 0 0 0 0 0 0"},
      {0.04f, "0 0 0 0 0 0 0 0 0 0 0 0"},     {0.06f, "0 0 0 0 1 0 0 0 0 0 0 0"},
      {99.96f, "0 0 0 0 1000 0 0 0 0 0 0 0"}, {-99.96f, "0 0 0 0 -1000 0 0 0 0 0 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cents);
    PureHost host;
    host.Set("tune_e", c.cents);
    host.Render({}, 256, 256);
    const std::string saved = host.SaveState();
    EXPECT_NE(saved.find(std::string("#tuning> \"") + c.saved + "\""), std::string::npos) << saved;
  }
}

// A session of one file keeps that file alone: the next file of the other kind joins it, and the
// next of the same kind replaces it.
TEST(Lv2Tuning, ASessionOfOneFileTakesTheNextFiles) {
  const std::string scale = WriteTemporaryFile("pyth.scl", kPythagorean);
  const std::string map = WriteTemporaryFile("a432.kbm", kA432);
  const std::string raised = WriteTemporaryFile("raised.scl", kRaisedE);
  const std::string lowered = WriteTemporaryFile(  // A = 432 Hz, its map's keys one by one
      "lowered.kbm", "12\n0\n127\n60\n69\n432.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
  const double pythagoreanE = kA432Cents + (kPythagoreanE - kPythagoreanA) + 500.0;
  struct Case {
    const char* what;
    HostEvent saved, next;
    const char* absent;  // the key of the file the session does not hold
    double cents;        // E after the next file
  };
  const Case cases[] = {
      {"a scale, then a scale", LoadScala(0, scale), LoadScala(0, raised), "#keyboardName", 10.0},
      {"a scale, then a map", LoadScala(0, scale), LoadKeyboard(0, map), "#keyboardName", pythagoreanE},
      {"a map, then a map", LoadKeyboard(0, map), LoadKeyboard(0, lowered), "#scalaName", kA432Cents},
      {"a map, then a scale", LoadKeyboard(0, map), LoadScala(0, scale), "#scalaName", pythagoreanE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PureHost first;
    first.Render({c.saved}, 256, 256);
    const std::string saved = first.SaveState();
    EXPECT_EQ(saved.find(c.absent), std::string::npos) << saved;
    PureHost restored;
    restored.RestoreState(saved);
    restored.Render({c.next}, 256, 256);
    EXPECT_NE(restored.SaveState(), saved);
    EXPECT_NEAR(CentsOf(restored.Render({NoteOn(0, kKeyE)}, kRate, 256), 0.1, 1.0, kKeyE), c.cents, kTolerance);
  }
}

// Two loads whose files the worker has read, their responses not yet taken by a run: the session
// holds the tuning in effect with its own file, and then the last load with its own.
TEST(Lv2Tuning, ASessionSavedWhileLoadsWaitHoldsTheTuningInEffect) {
  const std::string scale = WriteTemporaryFile("pyth.scl", kPythagorean);
  const std::string raised = WriteTemporaryFile("raised.scl", kRaisedE);
  const std::string lowered = WriteTemporaryFile("lowered.scl", kLoweredE);
  PureHost first;
  first.Render({LoadScala(0, scale)}, 256, 256);
  std::vector<float> out(256);
  size_t next = 0;
  first.RunBlock(Sorted({LoadScala(0, raised), LoadScala(1, lowered)}), next, 0, 256, out.data());
  first.DoWork();
  ASSERT_EQ(first.WorkDone(), 3u);
  const std::string waiting = first.SaveState();
  EXPECT_NE(waiting.find("pyth.scl"), std::string::npos) << waiting;
  PureHost restored;
  restored.RestoreState(waiting);
  EXPECT_EQ(restored.SaveState(), waiting);
  EXPECT_NEAR(CentsOf(restored.Render({NoteOn(0, kKeyE)}, kRate, 256), 0.1, 1.0, kKeyE), kPythagoreanE - 400.0,
              kTolerance);
  first.DeliverResponses();
  first.Render({}, 256, 256);
  const std::string taken = first.SaveState();
  EXPECT_NE(taken.find("lowered.scl"), std::string::npos) << taken;
  EXPECT_NEAR(CentsOf(first.Render({NoteOn(0, kKeyE)}, kRate, 256), 0.1, 1.0, kKeyE), -10.0, kTolerance);
}

}  // namespace
