// tickhost's tunings and presets as a user meets them: --tuning and --keyboard, a song's tuning
// and preset lines, info --tuning and --presets, and the errors of each, FILE:LINE(:COLUMN) first.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hostkit/midi_queue.h"
#include "hostkit/presets.h"
#include "hostkit/tuning.h"
#include "hostkit/tuning_message.h"
#include "tests/midi_bytes.h"
#include "tests/tickhost_cli.h"
#include "tests/zero_crossings.h"

namespace {

// Runs the command line program on small songs, scales, key maps and MIDI files written to the
// fixture's folder, then judges it by exit code, printed text and rendered samples. Pitch tests go
// one way: build a song or MIDI file, render it to a WAV, count its zero crossings, and compare
// the frequency with the expected one in cents. The MIDI fixture builds on the song fixture and
// adds tuning messages patched byte by byte. Helpers reuse fixed file names, so each render
// replaces the last one's input and output.
constexpr double kRate = 44100.0;

// A scale file lists degrees 1 to 12 and leaves degree 0 implied, so the last entry, 2/1, is the
// octave at which the scale repeats.
const char* const kPythagorean =
    "! pyth.scl\n!\nPythagorean, from C\n 12\n!\n 256/243\n 9/8\n 32/27\n 81/64\n 4/3\n 729/512\n 3/2\n"
    " 128/81\n 27/16\n 16/9\n 243/128\n 2/1\n";
// The same scale in cents above C, indexed by degree: 0 is written out here and the octave is left
// out. Entry 4 is 1200 * log2(81/64) = 407.820. A ratio changed in the scale text must be changed
// here too.
const double kPythagoreanCents[] = {0,       90.225,  203.910, 294.135, 407.820, 498.045,
                                    611.730, 701.955, 792.180, 905.865, 996.090, 1109.775};
// A = 432 Hz, degree 0 on middle C, a chromatic map.
const char* const kA432 = "! a432.kbm\n12\n0\n127\n60\n69\n432.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";

// One held note of the fundamental alone (Lowpass 1, Strength 0, Shape 1, no attack, no decay),
// so that its zero crossings show its pitch; the note cell is filled in.
std::string HeldNote(const std::string& note, const std::string& lines = "") {
  return "tickhost-song 1\ntracks 1\n" + lines + "pattern p 40\n00 00 01 01 00 80 40 | " + note +
         " 80 .. ... ..\norder p\n";
}

// Positive when the measured pitch is sharp: 441.502 Hz against 440 Hz gives about +5.9. A
// measured 0 gives minus infinity, which EXPECT_NEAR rejects.
double Cents(double measured, double expected) { return 1200.0 * std::log2(measured / expected); }

class TickhostTuning : public TickhostCli {
 protected:
  // Returns the pitch in Hz. The checks inside are EXPECT, since ASSERT cannot be used in a
  // function that returns a value, so after a failed render the measurement still runs.
  double RenderedPitch(const std::string& song, const std::string& options = "") {
    WriteFile(Path("note.song"), song);
    const Outcome render = Run("render note.song -o note.wav -q --tail 0 " + options);
    EXPECT_EQ(render.code, 0) << render.err;
    SF_INFO info{};
    const std::vector<float> samples = ReadSamples(Path("note.wav"), &info);
    // Skips the first 4410 samples, 0.1 s, and measures to the end. The frequency is worked out
    // from kRate and not from the rate in the file, so a render at another rate would read as a
    // wrong pitch.
    return ZeroCrossingFrequency(samples, 4410, samples.size(), kRate);
  }
};

TEST_F(TickhostTuning, ARenderedNoteSoundsWithin0Point1CentOfTheScale) {
  WriteFile(Path("pyth.scl"), kPythagorean);
  WriteFile(Path("a432.kbm"), kA432);
  // 60 keys are five octaves, hence the factor 2^5 = 32.
  const double c6 = kKeyZeroHz * 32.0;  // key 60: degree 0 keeps the machine's own C
  struct Case {
    const char* note;
    int name;
    const char* options;
    double expected;
  };
  // With the key map, A is pinned to 432 Hz and the other notes follow from their distance to A,
  // not to C. E-6 lies 407.820 - 905.865 = -498.045 cents from A-6, which gives 324 Hz.
  const Case cases[] = {
      {"E-6", 4, "--tuning pyth.scl", c6 * std::exp2(kPythagoreanCents[4] / 1200.0)},
      {"F#6", 6, "--tuning pyth.scl", c6 * std::exp2(kPythagoreanCents[6] / 1200.0)},
      {"A-6", 9, "--tuning pyth.scl --keyboard a432.kbm", 432.0},
      {"E-6", 4, "--tuning pyth.scl --keyboard a432.kbm",
       432.0 * std::exp2((kPythagoreanCents[4] - kPythagoreanCents[9]) / 1200.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.note << " " << c.options);
    EXPECT_NEAR(Cents(RenderedPitch(HeldNote(c.note), c.options), c.expected), 0.0, 0.1);
  }
}

// The scale and map exist only in the songs folder while the program is given paths from the
// folder above, so the render succeeds only if the names are looked up beside the song. The last
// check names a missing.scl that is never written: an exit code of 0 there shows that the
// overridden tuning line does not stop the render.
TEST_F(TickhostTuning, ASongsTuningLineReadsFilesBesideTheSong) {
  fs::create_directory(Path("songs"));
  WriteFile(Path("songs/pyth.scl"), kPythagorean);
  WriteFile(Path("songs/a432.kbm"), kA432);
  WriteFile(Path("songs/tuned.song"), HeldNote("A-6", "tuning pyth.scl a432.kbm\n"));
  const Outcome render = Run("render songs/tuned.song -o tuned.wav -q --tail 0");
  ASSERT_EQ(render.code, 0) << render.err;
  SF_INFO info{};
  const std::vector<float> samples = ReadSamples(Path("tuned.wav"), &info);
  EXPECT_NEAR(Cents(ZeroCrossingFrequency(samples, 4410, samples.size(), kRate), 432.0), 0.0, 0.1);
  // The command line's tuning wins over the song's.
  EXPECT_NEAR(Cents(RenderedPitch(HeldNote("A-6", "tuning missing.scl\n"), "--tuning songs/pyth.scl"),
                    kKeyZeroHz * 32.0 * std::exp2(kPythagoreanCents[9] / 1200.0)),
              0.0, 0.1);
}

TEST_F(TickhostTuning, RefusesTuningsWithTheirFileAndLine) {
  WriteFile(Path("seven.scl"), "Seven\n7\n200.0\n400.0\n500.0\n700.0\n900.0\n1100.0\n2/1\n");
  WriteFile(Path("fifth.scl"),
            "Repeats at the fifth\n12\n"
            "50.0\n100.0\n150.0\n200.0\n250.0\n300.0\n350.0\n400.0\n450.0\n500.0\n550.0\n3/2\n");
  WriteFile(Path("pyth.scl"), kPythagorean);
  WriteFile(Path("holes.kbm"), "12\n0\n127\n60\n69\n440.0\n12\n0\nx\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
  struct Case {
    std::string arguments;
    std::string expected;  // the start of standard error
  };
  // Covers three kinds of error: a fault inside a scale or map gives that file and line, an
  // unreadable file named by an option gives the program's name, and one named by a song gives the
  // song's line and column. /dev/zero never ends, so that case returns only if reading stops at
  // the limit.
  const Case cases[] = {
      {"render note.song --tuning seven.scl",
       "seven.scl:2: expected a scale of 12 notes, found 7: the machine tunes exactly twelve note names"},
      {"render note.song --tuning fifth.scl",
       "fifth.scl:14: expected the scale to repeat at the octave (2/1, 1200.0 cents), found 701.955 cents (3/2)"},
      {"render note.song --tuning pyth.scl --keyboard holes.kbm",
       "holes.kbm:9: expected every key from 0 to 127 to be mapped, found C#1 (key 1) marked x"},
      {"render note.song --tuning none.scl", "tickhost: cannot read none.scl: No such file or directory"},
      {"render note.song --tuning /dev/zero",
       "tickhost: cannot read /dev/zero: larger than 1 MiB, the limit for a Scala file"},
      {"render note.song --tuning .", "tickhost: cannot read .: it is a folder"},
      {"render note.song --keyboard holes.kbm", "--keyboard requires --tuning"},
      {"render tuned.song", "tuned.song:3:8: cannot read none.scl: No such file or directory\n"},
      {"render bad.song", "seven.scl:2: expected a scale of 12 notes, found 7"},
      {"info --tuning seven.scl", "seven.scl:2: expected a scale of 12 notes"},
  };
  WriteFile(Path("note.song"), HeldNote("A-6"));
  // The file name starts at column 8, after the seven characters of "tuning ", hence 3:8 in the
  // expected text.
  WriteFile(Path("tuned.song"), HeldNote("A-6", "tuning none.scl\n"));
  WriteFile(Path("bad.song"), HeldNote("A-6", "tuning seven.scl\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.code, 2);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. Text after the prefix is left free.
    EXPECT_EQ(outcome.err.rfind(c.expected, 0), 0u) << outcome.err;
  }
  // For a fault inside the scale, the scale's own error comes first, as the table checks, and the
  // song's line follows with the count of errors.
  EXPECT_NE(Run("render bad.song").err.find("bad.song:3:8: the tuning cannot be played (1 error above)"),
            std::string::npos);
  // Exactly the seven files written above, in alphabetical order: a refused render must leave no
  // output behind, not even under a default name.
  EXPECT_TRUE(Files() == (std::vector<std::string>{"bad.song", "fifth.scl", "holes.kbm", "note.song", "pyth.scl",
                                                   "seven.scl", "tuned.song"}));
}

TEST_F(TickhostTuning, InfoShowsTheOffsetsAndThePitchesOfOneOctave) {
  WriteFile(Path("pyth.scl"), kPythagorean);
  WriteFile(Path("a432.kbm"), kA432);
  const Outcome plain = Run("info --tuning pyth.scl");
  ASSERT_EQ(plain.code, 0) << plain.err;
  // The first number is 12000 plus the offset in tenths of a cent: E is 407.820 - 400 = +7.820,
  // rounded to +7.8, so 12078. The pitch at the end follows the rounded offset, hence 407.800 and
  // not 407.820. The spacing is part of the match.
  for (const char* row : {"C-    12000      +0.0            +0.000          C-6   261.626  0.000",
                          "E-    12078      +7.8            +7.820          E-6   331.116  407.800",
                          "A-    12059      +5.9            +5.865          A-6   441.502  905.900"}) {
    EXPECT_NE(plain.out.find(row), std::string::npos) << row << " in\n" << plain.out;
  }
  const Outcome mapped = Run("info --tuning pyth.scl --keyboard a432.kbm");
  ASSERT_EQ(mapped.code, 0) << mapped.err;
  // A at 432 Hz is 31.767 cents below 440 Hz. Rounded to -31.8 it gives 11682 and 431.992 Hz, so
  // the table does not show an even 432.
  EXPECT_NE(mapped.out.find("A-    11682      -31.8           -31.767         A-6   431.992"), std::string::npos)
      << mapped.out;
}

TEST_F(TickhostTuning, PresetsStartTheSoundFromTheCommandLineOrTheSong) {
  const std::string chord =
      "tickhost-song 1\ntracks 2\n{preset}pattern p 16\n{globals} | C-5 60 .. ... .. | G-5 60 .. ... ..\norder "
      "p\n";
  // The counts 8 and 9 are the lengths of the two placeholders. A preset must bring its own
  // newline, since its placeholder shares a line with the pattern header.
  const auto song = [&](const std::string& preset, const std::string& globals) {
    std::string text = chord;
    text.replace(text.find("{preset}"), 8, preset);
    text.replace(text.find("{globals}"), 9, globals);
    return text;
  };
  // Each call returns its own copy of the samples, so two calls in one comparison may run in
  // either order although they share chord.song and chord.wav.
  const auto render = [&](const std::string& text, const std::string& options) {
    WriteFile(Path("chord.song"), text);
    const Outcome outcome = Run("render chord.song -o chord.wav -q " + options);
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    SF_INFO info{};
    return ReadSamples(Path("chord.wav"), &info);
  };
  const Preset& bell = *FindPreset("glass-bell");
  std::string bellCells;
  for (uint8_t v : bell.values) {
    // Two hex digits, a space and the terminating zero fill the four bytes exactly. The values go
    // out in the preset's own order, which has to be the column order of a pattern row.
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X ", v);
    bellCells += cell;
  }
  const std::string empty = ".. .. .. .. .. .. ..";
  // The reference for the rest of the test: the preset's values typed into the first row, with no
  // preset named. The later renders are compared with it sample for sample, with no tolerance.
  const std::vector<float> written = render(song("", bellCells), "");
  EXPECT_EQ(render(song("preset glass-bell\n", empty), ""), written);
  EXPECT_EQ(render(song("", empty), "--preset glass-bell"), written);
  // The command line's preset wins over the first row's values and the song's preset.
  EXPECT_EQ(render(song("preset soft-pad\n", "00 00 01 01 00 80 40"), "--preset glass-bell"), written);
  // A song's preset yields to what its first row writes.
  EXPECT_NE(render(song("preset soft-pad\n", bellCells), ""), render(song("preset soft-pad\n", empty), ""));
  // The comparison before this one shows that soft-pad alone sounds different, so equality here
  // means that the row's cells replaced the preset's values.
  EXPECT_EQ(render(song("preset soft-pad\n", bellCells), ""), written);

  // Uses the chord.song left by the last render. "bell" is only part of a preset's name, and a
  // partial name must be refused.
  const Outcome unknown = Run("render chord.song --preset bell");
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.err,
            "tickhost: no factory preset is called \"bell\"; the presets are: " + PresetNames() + "\n");
  const Outcome list = Run("info --presets");
  ASSERT_EQ(list.code, 0);
  for (const Preset& preset : FactoryPresets()) EXPECT_NE(list.out.find(preset.name), std::string::npos);
}

// A MIDI file's held note of the fundamental alone (as HeldNote), its pitch measured from 0.1 s on.
constexpr const char* kPureMidiSound =
    " --set Lowpass=01 --set Strength=00 --set Shape=01 --set Attack=00 --set Decay=80 --gain 0 -q --tail 0";

// A system exclusive event of a whole message (which begins with F0).
Bytes Exclusive(uint32_t delta, const uint8_t* message, uint32_t size) {
  // In a MIDI file the length stands between F0 and the rest of the message and does not count the
  // F0: a 21-byte message becomes F0, 14 hex, then its last 20 bytes. The size must be at least 1.
  Bytes out = Quantity(delta);
  out.push_back(message[0]);
  const Bytes length = Quantity(size - 1);
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), message + 1, message + size);
  return out;
}

// Key 64 (E-6) held for a second at 96 ticks per quarter, 120 bpm, after the events before it.
Bytes HeldMidiNote(const Bytes& before, const Bytes& during = {}) {
  // Delta times are relative, so 192 ticks are two quarter notes, or one second, after the event
  // before. An event passed in as during delays the release by its own delta: one at 96 ticks
  // moves it to tick 288, 1.5 s.
  return MidiBytes(0, 96,
                   {Track({before, Event(0, {0x90, 64, 127}), during, Event(192, {0x80, 64, 0}), EndOfTrack()})});
}

// Retunes one note name, counted from C = 0, and leaves the others at zero. The offset is in
// tenths of a cent: 230 is 23.0 cents.
TuningOffsets Offsets(int name, int tenths) {
  TuningOffsets t{};
  t.tenths[name] = static_cast<int16_t>(tenths);
  return t;
}

class TickhostMidiTuning : public TickhostTuning {
 protected:
  // The window is given in seconds, and its default end is where a plain held note is released.
  // The rate is set in the command so that it agrees with kRate.
  double MidiPitch(const Bytes& file, const std::string& options, double from = 0.1, double to = 1.0) {
    WriteFile(Path("take.mid"), AsText(file));
    const Outcome render =
        Run("render take.mid -o take.wav -r 44100" + std::string(kPureMidiSound) + " " + options);
    EXPECT_EQ(render.code, 0) << render.err;
    SF_INFO info{};
    const std::vector<float> samples = ReadSamples(Path("take.wav"), &info);
    return ZeroCrossingFrequency(samples, static_cast<size_t>(from * kRate), static_cast<size_t>(to * kRate),
                                 kRate);
  }
  static Bytes Message(const TuningOffsets& offsets, bool twoBytes, bool realTime, uint8_t device = kAllDevices,
                       uint8_t channelLow = 0x7F) {
    // Sized for the two-byte form, the longer one, so either form fits; only the bytes written are
    // returned.
    uint8_t m[kTuningMessage2Size];
    const uint32_t size = WriteTuningMessage(offsets, twoBytes, realTime, m);
    // Overwrites the address in the finished message: the device, then three bytes of channel
    // bits. Channels 8 to 16 are cleared, and in the last byte bit 0 is channel 1, so 0x02
    // addresses channel 2 alone and 0x7F channels 1 to 7.
    m[2] = device;
    m[5] = 0;
    m[6] = 0;
    m[7] = channelLow;
    return Bytes(m, m + size);
  }
};

TEST_F(TickhostMidiTuning, AMidiFilePlaysWithin0Point1CentOfTheScale) {
  WriteFile(Path("pyth.scl"), kPythagorean);
  WriteFile(Path("a432.kbm"), kA432);
  const double c6 = kKeyZeroHz * 32.0;
  EXPECT_NEAR(
      Cents(MidiPitch(HeldMidiNote({}), "--tuning pyth.scl"), c6 * std::exp2(kPythagoreanCents[4] / 1200.0)), 0.0,
      0.1);
  EXPECT_NEAR(Cents(MidiPitch(HeldMidiNote({}), "--tuning pyth.scl --keyboard a432.kbm"),
                    432.0 * std::exp2((kPythagoreanCents[4] - kPythagoreanCents[9]) / 1200.0)),
              0.0, 0.1);
}

TEST_F(TickhostMidiTuning, TuningMessagesInTheFileRetuneAsTheyAddressThePlayer) {
  const double e6 = KeyFrequency(DefaultTuning(), 64);
  struct Case {
    const char* what;
    Bytes message;
    std::string options;
    double cents;  // E's expected offset
  };
  // The one-byte form carries whole cents down to -64, so 13.7 and -100 need the two-byte form.
  // The note is always on channel 1, yet a message for channel 2 retunes it when channel 2 is
  // among the channels played. The last case moves F, and E must stay put.
  const Case cases[] = {
      {"1-byte, non-real-time", Message(Offsets(4, 230), false, false), "", 23.0},
      {"1-byte, real-time, device 0", Message(Offsets(4, -640), false, true, kTuningDeviceId), "", -64.0},
      {"2-byte, non-real-time", Message(Offsets(4, 137), true, false), "", 13.7},
      {"2-byte, real-time, the lowest value", Message(Offsets(4, -1000), true, true), "", -100.0},
      {"another device", Message(Offsets(4, 230), false, false, 0x05), "", 0.0},
      {"channel 2 only, and channel 2 plays", Message(Offsets(4, 230), true, false, kAllDevices, 0x02),
       "--channels 1,2", 23.0},
      {"channel 2 only, and only channel 1 plays", Message(Offsets(4, 230), true, false, kAllDevices, 0x02),
       "--channels 1", 0.0},
      {"a scale for another name", Message(Offsets(5, 230), false, false), "", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = HeldMidiNote(Exclusive(0, c.message.data(), static_cast<uint32_t>(c.message.size())));
    EXPECT_NEAR(Cents(MidiPitch(file, c.options), e6 * std::exp2(c.cents / 1200.0)), 0.0, 0.1);
  }
}

TEST_F(TickhostMidiTuning, ATuningMessageRetunesTheSoundingNoteAndReplacesTheCommandLines) {
  WriteFile(Path("pyth.scl"), kPythagorean);
  const double e6 = KeyFrequency(DefaultTuning(), 64);
  // E at +10.0 cents is about 2.2 cents above the scale's +7.82, far more than the 0.1 allowed, so
  // the two measurements cannot be confused.
  const Bytes message = Message(Offsets(4, 100), true, true);
  // Half a second into the note: 96 ticks at 96 per quarter note and 120 bpm.
  const Bytes file = HeldMidiNote({}, Exclusive(96, message.data(), static_cast<uint32_t>(message.size())));
  // The windows stop and start 0.05 s from the message at 0.5 s, which keeps the change itself out
  // of both.
  EXPECT_NEAR(Cents(MidiPitch(file, "--tuning pyth.scl", 0.1, 0.45),
                    kKeyZeroHz * 32.0 * std::exp2(kPythagoreanCents[4] / 1200.0)),
              0.0, 0.1);
  // Measured from the default E: +10.0 and not +17.8 shows that the message replaces the command
  // line's offset and is not added to it.
  EXPECT_NEAR(Cents(MidiPitch(file, "--tuning pyth.scl", 0.55, 0.95), e6 * std::exp2(10.0 / 1200.0)), 0.0, 0.1);
}

// More tuning messages than the player's queue holds, all on the note's tick: they play before it,
// and the note still sounds, in their tuning, once the queue has room.
TEST_F(TickhostMidiTuning, ANoteAfterMoreTuningMessagesThanTheQueueHoldsStillPlays) {
  const double e6 = KeyFrequency(DefaultTuning(), 64);
  const Bytes message = Message(Offsets(4, 230), false, false);
  Bytes flood;
  // With the note itself, kCapacity + 1 events fall on tick 0. The messages are identical, so the
  // expected pitch is 23.0 cents up whichever of them is applied last.
  for (int k = 0; k < EventQueue::kCapacity; ++k) {
    const Bytes e = Exclusive(0, message.data(), static_cast<uint32_t>(message.size()));
    flood.insert(flood.end(), e.begin(), e.end());
  }
  EXPECT_NEAR(Cents(MidiPitch(HeldMidiNote(flood), ""), e6 * std::exp2(23.0 / 1200.0)), 0.0, 0.1);
}

}  // namespace
