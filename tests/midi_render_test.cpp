// `tickhost render FILE.mid` as a user runs it, on files built from bytes here: where notes start
// through tempo maps and SMPTE time, which channels play, the options checked against the machine,
// and damaged files refused with the byte where they fail, leaving every file as it was.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "hostkit/presets.h"
#include "tests/midi_bytes.h"
#include "tests/tickhost_cli.h"
#include "tests/zero_crossings.h"

namespace {

// Each test builds a MIDI file in memory, writes it to the fixture's directory, runs the command
// line on it and judges the exit code, the error text, the samples or the files left behind. Tests
// of sound go through Render(), which fixes the rate, gain, tail and attack, so that two renders
// can be compared sample for sample and Onset() can turn a render into the frame where its first
// note is heard. Expected frames are worked out here from ticks and tempo, independently of the
// program. Tests of refusals call Run() directly, because Render() reports a nonzero exit code as
// a failure.
constexpr int kRate = 48000;
constexpr float kHeard = 1e-4f;  // a sample above this (full scale 1) is the note, not silence
// How many frames after its place a lone note's first audible sample may come: the machine's first
// sample of a note is scaled by the silent level the attack starts from, and the output filter
// takes a sample more to pass it.
constexpr int64_t kOnsetFrames = 3;

class MidiRender : public TickhostCli {
 protected:
  // Renders the bytes with the fastest attack at 0 dB and returns the samples; empty on failure.
  std::vector<float> Render(const Bytes& file, const std::string& options = "") {
    // The input and output names are fixed, so a second render in one test replaces the first. The
    // samples are therefore returned by value, which lets a caller hold two renders and compare
    // them.
    WriteFile(Path("take.mid"), AsText(file));
    const Outcome run = Run("render take.mid -q --gain 0 --tail 0.2 --set Attack=00 -r " + std::to_string(kRate) +
                            " -o take.wav " + options + Machine());
    // This check does not stop the test: a failed run is reported with its error text and reading
    // still goes ahead.
    EXPECT_EQ(run.code, 0) << run.err;
    SF_INFO info;
    return ReadSamples(Path("take.wav"), &info);
  }
  // The leading space lets this follow any argument string directly, and the quotes keep a path
  // with spaces as one argument.
  static std::string Machine() { return " --machine " + Quoted(MORVENDA_MACHINE_PATH); }
};

// Returns -1 when no sample is loud enough, an empty render included. Callers compare the index
// with a frame count, which relies on the render holding one sample per frame.
int64_t Onset(const std::vector<float>& x) {
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::abs(x[i]) > kHeard) return static_cast<int64_t>(i);
  }
  return -1;
}

// The channel counts from 0, as in the status byte: 0 is the channel that --channels calls 1, and
// 15 is its 16. No note-off is added, so the note stays held unless the caller writes one.
Bytes Note(uint32_t delta, int channel = 0) {
  return Event(delta, {static_cast<uint8_t>(0x90 | channel), 57, 100});
}

struct Placement {
  const char* what;
  Bytes file;
  double seconds;  // where its one note starts
};

std::vector<Placement> Placements() {
  // A hundred tempo changes, 48 ticks apart at 480 ticks per quarter, each a little slower.
  Bytes track;
  double seconds = 0.0;
  for (int k = 0; k < 100; ++k) {
    const uint32_t tempo = 400000 + 1000 * k;
    const Bytes t = Tempo(k == 0 ? 0 : 48, tempo);
    track.insert(track.end(), t.begin(), t.end());
    // Each change governs the 48 ticks after it, the last one those before the note, so the sum
    // has 100 terms and comes to 4.495 s, frame 215760. The stretches are 1920, 1924.8, 1929.6
    // frames and so on: cutting each to whole frames would lose 2 frames in every five stretches,
    // 40 in all, far more than kOnsetFrames allows.
    seconds += 48.0 / 480.0 * tempo / 1e6;
  }
  const Bytes note = Note(48);  // 48 ticks after the last change, at its tempo
  track.insert(track.end(), note.begin(), note.end());
  const Bytes end = EndOfTrack(480);
  track.insert(track.end(), end.begin(), end.end());
  Bytes chunk{'M', 'T', 'r', 'k'};
  // The length field counts the events only, not the chunk's own eight bytes of name and length,
  // so it is taken from the finished track before the two are joined.
  Append(chunk, static_cast<uint32_t>(track.size()), 4);
  chunk.insert(chunk.end(), track.begin(), track.end());

  // The tempo map gives 960 ticks at 0.5 s per quarter, 480 at 0.25 s and 480 at 1 s: 1 + 0.25 + 1
  // = 2.25 s. In SMPTE time the high byte of the division is a negative frame rate and the low
  // byte the ticks per frame: 0xE728 is -25 and 40, so 1000 ticks a second, and the tempo event in
  // that file must change nothing. 0xE364 is -29 and 100, where 29 stands for 30000/1001 frames a
  // second, so 2997 ticks last 0.999999 s, which rounds to frame 48000.
  return {
      {"120 bpm without a tempo", MidiBytes(0, 480, {Track({Note(720), EndOfTrack(480)})}), 0.75},
      {"a tempo map",
       MidiBytes(0, 480,
                 {Track({Tempo(0, 500000), Tempo(960, 250000), Tempo(480, 1000000), Note(480), EndOfTrack(480)})}),
       2.25},
      {"a hundred tempo changes", MidiBytes(0, 480, {chunk}), seconds},
      {"format 1: the tempo in the first track, the note in the third",
       MidiBytes(
           1, 96,
           {Track({Tempo(0, 250000), EndOfTrack()}), Track({EndOfTrack()}), Track({Note(96), EndOfTrack(96)})}),
       0.25},
      {"SMPTE 25 frames of 40 ticks",
       MidiBytes(0, 0xE728, {Track({Tempo(0, 100000), Note(1500), EndOfTrack(100)})}), 1.5},
      {"SMPTE 30 drop-frame of 100 ticks", MidiBytes(0, 0xE364, {Track({Note(2997), EndOfTrack(100)})}),
       2997 / (30000.0 / 1001.0 * 100)},
  };
}

TEST_F(MidiRender, ANoteStartsAtItsSampleThroughTempoAndSmpteTime) {
  for (const Placement& p : Placements()) {
    SCOPED_TRACE(p.what);
    const int64_t expected = std::llround(p.seconds * kRate);
    const int64_t onset = Onset(Render(p.file));
    // A note may sound late by the onset allowance but not a frame early. Silence fails here too,
    // since Onset() then gives -1.
    EXPECT_GE(onset, expected);
    EXPECT_LE(onset, expected + kOnsetFrames);
  }
}

TEST_F(MidiRender, PlaysWhatTheEventsMeanAsAnotherWayOfWritingThem) {
  // 96 ticks per quarter at 120 bpm: 48 ticks are 0.25 s.
  const struct {
    const char* what;
    Bytes file;
    Bytes same;
  } cases[] = {
      {"a note-on of velocity 0 is a note-off",
       MidiBytes(0, 96, {Track({Note(0), Event(48, {0x90, 57, 0}), EndOfTrack(96)})}),
       MidiBytes(0, 96, {Track({Note(0), Event(48, {0x80, 57, 64}), EndOfTrack(96)})})},
      {"a key struck again plays on its voice, and its first note-off releases it",
       MidiBytes(0, 96,
                 {Track({Note(0), Note(48), Event(48, {0x80, 57, 0}), Event(48, {0x80, 57, 0}), EndOfTrack(96)})}),
       MidiBytes(0, 96, {Track({Note(0), Note(48), Event(48, {0x80, 57, 0}), EndOfTrack(144)})})},
      {"running status across the tracks' own statuses",
       MidiBytes(1, 96,
                 {Track({Note(0), Event(48, {45, 80}), EndOfTrack(96)}),
                  Track({Event(24, {0x91, 50, 70}), EndOfTrack(120)})}),
       MidiBytes(0, 96, {Track({Note(0), Event(24, {0x91, 50, 70}), Event(24, {0x90, 45, 80}), EndOfTrack(96)})})},
      // Channel pressure is not played, and its one data byte leaves the events after it in place.
      {"channel pressure, with running status, between notes",
       MidiBytes(0, 96,
                 {Track({Event(0, {0xD0, 0x40}), Event(0, {0x30}), Note(24), Event(0, {0xD0, 0x7F}),
                         Event(24, {0x10}), Event(24, {0x80, 57, 0}), EndOfTrack(96)})}),
       MidiBytes(0, 96, {Track({Note(24), Event(48, {0x80, 57, 0}), EndOfTrack(96)})})},
      // The omni and mono/poly mode messages end every note as all notes off does.
      {"controller 124, omni off", MidiBytes(0, 96, {Track({Note(0), Event(48, {0xB0, 124, 0}), EndOfTrack(96)})}),
       MidiBytes(0, 96, {Track({Note(0), Event(48, {0xB0, 123, 0}), EndOfTrack(96)})})},
      {"controller 125, omni on", MidiBytes(0, 96, {Track({Note(0), Event(48, {0xB0, 125, 0}), EndOfTrack(96)})}),
       MidiBytes(0, 96, {Track({Note(0), Event(48, {0xB0, 123, 0}), EndOfTrack(96)})})},
      {"controller 126, mono", MidiBytes(0, 96, {Track({Note(0), Event(48, {0xB0, 126, 1}), EndOfTrack(96)})}),
       MidiBytes(0, 96, {Track({Note(0), Event(48, {0xB0, 123, 0}), EndOfTrack(96)})})},
      {"controller 127, poly", MidiBytes(0, 96, {Track({Note(0), Event(48, {0xB0, 127, 0}), EndOfTrack(96)})}),
       MidiBytes(0, 96, {Track({Note(0), Event(48, {0xB0, 123, 0}), EndOfTrack(96)})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> a = Render(c.file);
    ASSERT_GT(a.size(), 0u);
    EXPECT_EQ(a, Render(c.same));
  }
  // All notes off ends the note before the end of track would: what the mode messages match.
  EXPECT_NE(Render(MidiBytes(0, 96, {Track({Note(0), Event(48, {0xB0, 123, 0}), EndOfTrack(96)})})),
            Render(MidiBytes(0, 96, {Track({Note(0), EndOfTrack(144)})})));
}

// The channel tuning of registered parameters 0/1 (fine, 14 bits around 8192: 100 cents either
// way) and 0/2 (coarse, semitones around 64), on top of the wheel, selected by controllers 101 and
// 100 and entered with 6 and 38, or stepped with 96 and 97.
using Message = std::array<uint8_t, 3>;
using Messages = std::vector<Message>;

Message Cc(int controller, int value) {
  return {0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value)};
}
const Message kBendTop = {0xE0, 0x7F, 0x7F};  // 8191 / 8192 of the range up

// Registered parameter 0/number selected, then its data.
Messages Rpn(int number, const Messages& data) {
  Messages out = {Cc(101, 0), Cc(100, number)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
Messages Repeated(const Message& m, int times) { return Messages(static_cast<size_t>(times), m); }
Messages Then(Messages a, const Messages& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr int kTunedKey = 57;  // A3, 220 Hz
constexpr double kTunedKeyHz = 220.0;

// Key 57 held for a second (96 ticks per quarter, 120 bpm) after the messages before; the
// messages during come half a second in.
Bytes HeldNote(const Messages& before, const Messages& during) {
  Bytes track;
  const auto add = [&track](uint32_t delta, const Message& m) {
    const Bytes e = Event(delta, {m[0], m[1], m[2]});
    track.insert(track.end(), e.begin(), e.end());
  };
  for (const Message& m : before) add(0, m);
  add(0, {0x90, kTunedKey, 100});
  for (size_t k = 0; k < during.size(); ++k) add(k == 0 ? 96 : 0, during[k]);
  add(during.empty() ? 192 : 96, {0x80, kTunedKey, 0});
  const Bytes end = EndOfTrack();
  track.insert(track.end(), end.begin(), end.end());
  return MidiBytes(0, 96, {Track({track})});
}

struct ChannelTuningCase {
  const char* what;
  Messages before, during;
  double first, second;  // cents from the key's pitch, before and after the messages during
};

TEST_F(MidiRender, RegisteredTuningMovesTheNotesOnTopOfTheWheel) {
  const double fullBend = 200.0 * 8191 / 8192;
  const ChannelTuningCase cases[] = {
      {"fine +50 cents on a sounding note", {}, Rpn(1, {Cc(6, 96), Cc(38, 0)}), 0.0, 50.0},
      {"fine at its lowest, -100 cents", {}, Rpn(1, {Cc(6, 0), Cc(38, 0)}), 0.0, -100.0},
      {"fine at its highest, 8191 steps", {}, Rpn(1, {Cc(6, 127), Cc(38, 127)}), 0.0, 100.0 * 8191 / 8192},
      {"fine: a new MSB clears the LSB", {}, Rpn(1, {Cc(6, 64), Cc(38, 127), Cc(6, 32)}), 0.0, -50.0},
      {"coarse -12 before the note: an octave down", Rpn(2, {Cc(6, 52)}), {}, -1200.0, -1200.0},
      {"coarse -24 on a sounding note", {}, Rpn(2, {Cc(6, 40)}), 0.0, -2400.0},
      {"coarse +7 and fine -25 on a sounding note",
       {},
       Then(Rpn(2, {Cc(6, 71)}), Rpn(1, {Cc(6, 48)})),
       0.0,
       675.0},
      {"coarse +19 and back to the centre", Rpn(2, {Cc(6, 83)}), {Cc(6, 64)}, 1900.0, 0.0},
      {"coarse takes no LSB", {}, Rpn(2, {Cc(6, 65), Cc(38, 100)}), 0.0, 100.0},
      {"the wheel adds to the coarse tuning", Rpn(2, {Cc(6, 67)}), {kBendTop}, 300.0, 300.0 + fullBend},
      {"the wheel adds to the fine tuning", Rpn(1, {Cc(6, 32)}), {kBendTop}, -50.0, -50.0 + fullBend},
      // A data entry for either tuning leaves the bend range at its 2 semitones.
      {"the fine tuning's entry is no bend range", Rpn(1, {Cc(6, 64), Cc(38, 0)}), {kBendTop}, 0.0, fullBend},
      {"the coarse tuning's entry is no bend range", Rpn(2, {Cc(6, 66)}), {kBendTop}, 200.0, 200.0 + fullBend},
      {"the bend range's entry is no tuning", Rpn(0, {Cc(6, 5), Cc(38, 0)}), {kBendTop}, 0.0, 500.0 * 8191 / 8192},
      // Increment and decrement: a semitone of coarse, one 14-bit step of fine, a cent of range.
      {"coarse stepped up three and down one",
       {},
       Rpn(2, Then(Repeated(Cc(96, 0), 3), {Cc(97, 127)})),
       0.0,
       200.0},
      {"fine stepped up 41 steps: half a cent", {}, Rpn(1, Then({Cc(6, 64)}, Repeated(Cc(96, 0), 41))), 0.0, 0.5},
      {"fine held at its lowest", {}, Rpn(1, {Cc(6, 0), Cc(38, 0), Cc(97, 0)}), 0.0, -100.0},
      {"the bend range stepped by cents",
       Rpn(0, Then({Cc(6, 1), Cc(38, 0)}, Repeated(Cc(96, 0), 3))),
       {kBendTop},
       0.0,
       103.0 * 8191 / 8192},
      // Once nothing is selected, data entry changes nothing; the tuning stays.
      {"the null parameter", Rpn(2, {Cc(6, 65), Cc(101, 127), Cc(100, 127)}), {Cc(6, 76)}, 100.0, 100.0},
      {"reset all controllers", Rpn(2, {Cc(6, 65)}), {Cc(121, 0), Cc(6, 76)}, 100.0, 100.0},
      {"a non-registered parameter", Rpn(2, {Cc(6, 65)}), {Cc(99, 0), Cc(98, 2), Cc(6, 76)}, 100.0, 100.0},
      {"another registered parameter", Rpn(2, {Cc(6, 65)}), Rpn(3, {Cc(6, 76)}), 100.0, 100.0},
  };
  // The fundamental alone, so that its zero crossings give the pitch; the machine rounds every
  // offset to a tenth of a cent.
  const std::string pure = "--set Lowpass=01 --set Strength=00 --set Shape=01 --set Decay=80";
  constexpr double kTolerance = 0.06;  // cents: half the tenth, and the measure's 0.01
  for (const ChannelTuningCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> out = Render(HeldNote(c.before, c.during), pure);
    const auto cents = [&out](double from, double to) {
      const double f =
          ZeroCrossingFrequency(out, static_cast<size_t>(from * kRate), static_cast<size_t>(to * kRate), kRate);
      return 1200.0 * std::log2(f / kTunedKeyHz);
    };
    EXPECT_NEAR(cents(0.1, 0.49), c.first, kTolerance);
    EXPECT_NEAR(cents(0.52, 0.99), c.second, kTolerance);
  }
}

// Running status carried across meta events, as many writers do, in a format 0 file of two tracks:
// it plays as the file the standard allows, and render and info say once what they assumed.
TEST_F(MidiRender, PlaysWhatOtherPlayersTakeAndSaysWhatItAssumed) {
  const Bytes text = Event(0, {0xFF, 0x01, 0x01, 'x'});
  const Bytes carried =
      MidiBytes(0, 96,
                {Track({Note(0), text, Event(48, {45, 80}), text, Event(48, {57, 0}), EndOfTrack(96)}),
                 Track({Event(24, {0x91, 50, 70}), EndOfTrack(120)})});
  const Bytes same =
      MidiBytes(1, 96,
                {Track({Note(0), text, Event(48, {0x90, 45, 80}), text, Event(48, {0x90, 57, 0}), EndOfTrack(96)}),
                 Track({Event(24, {0x91, 50, 70}), EndOfTrack(120)})});
  const std::string warnings =
      "tickhost: take.mid: warning: byte 10: a format 0 file of 2 tracks, where the format holds one; assumed "
      "they "
      "play together, as in format 1\n"
      "tickhost: take.mid: warning: byte 32: a data byte after a meta event, which ends running status; assumed "
      "the running status 0x90 goes on (and at 1 more place)\n";
  const std::vector<float> played = Render(carried);
  ASSERT_GT(played.size(), 0u);
  EXPECT_EQ(played, Render(same));
  WriteFile(Path("take.mid"), AsText(carried));
  const Outcome render = Run("render take.mid -q -o take.wav" + Machine());
  EXPECT_EQ(render.code, 0);
  EXPECT_EQ(render.err, warnings);
  const Outcome info = Run("info take.mid");
  EXPECT_EQ(info.code, 0);
  EXPECT_EQ(info.err, warnings);
  EXPECT_EQ(info.out.rfind("take.mid: Standard MIDI File, format 0, 2 tracks, 96 ticks per quarter note\n", 0), 0u)
      << info.out;
  // play reads the file before it looks for a sound server, which may or may not be there.
  const Outcome play = Run("play --backend jack --device no-such-port take.mid </dev/null" + Machine());
  EXPECT_EQ(play.err.rfind(warnings, 0), 0u) << play.err;
  EXPECT_EQ(play.err.find("warning", warnings.size()), std::string::npos) << play.err;
}

TEST_F(MidiRender, PlaysOnlyTheChosenChannels) {
  // Channel 1 at 0.25 s, channel 2 at 0.5 s, channel 16 at 0.75 s (120 bpm, 96 ticks per quarter).
  const Bytes file = MidiBytes(1, 96,
                               {Track({Note(48, 0), EndOfTrack(200)}), Track({Note(96, 1), EndOfTrack(200)}),
                                Track({Note(144, 15), EndOfTrack(200)})});
  const struct {
    const char* list;
    double seconds;
  } cases[] = {{"1-16", 0.25}, {"2", 0.5}, {"3-5,16", 0.75}, {"16,2", 0.5}};
  // Only the earliest note heard is checked. "3-5,16" reaches 0.75 s because channels 3 to 5 hold
  // no notes, and "16,2" gives 0.5 s because the order of the list does not matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const int64_t onset = Onset(Render(file, std::string("--channels ") + c.list));
    const int64_t expected = std::llround(c.seconds * kRate);
    EXPECT_GE(onset, expected);
    EXPECT_LE(onset, expected + kOnsetFrames);
  }
  EXPECT_EQ(Onset(Render(file, "--channels 3")), -1);  // a channel without notes: silence
}

TEST_F(MidiRender, APresetSetsTheSoundUnderTheSetValues) {
  const Bytes file = MidiBytes(0, 96, {Track({Note(0), Event(96, {0x80, 57, 0}), EndOfTrack(96)})});
  for (const Preset& preset : FactoryPresets()) {
    SCOPED_TRACE(preset.name);
    std::string sets;
    char value[8];
    // Names and values are matched by index, so both arrays must keep the same order.
    for (size_t g = 0; g < preset.values.size(); ++g) {
      if (std::string(kPresetParameterNames[g]) == "Attack") continue;  // Render() sets it to 00
      std::snprintf(value, sizeof value, "%02X", preset.values[g]);
      sets += std::string(" --set ") + kPresetParameterNames[g] + "=" + value;
    }
    const std::vector<float> withPreset = Render(file, std::string("--preset ") + preset.name);
    ASSERT_GT(withPreset.size(), 0u);
    // Render() passes Attack=00 in both runs, so equality also needs --set to win over the
    // preset's own attack.
    EXPECT_EQ(withPreset, Render(file, sets));
  }
}

// No value, as an empty song cell, leaves the parameter as the preset or the description set it.
TEST_F(MidiRender, ASetWithoutAValueLeavesTheParameterAsItIs) {
  const Bytes file = MidiBytes(0, 96, {Track({Note(0), Event(96, {0x80, 57, 0}), EndOfTrack(96)})});
  const std::string preset = std::string("--preset ") + FactoryPresets().back().name;
  const std::vector<float> plain = Render(file, "");
  ASSERT_GT(plain.size(), 0u);
  EXPECT_EQ(Render(file, "--set Decay=.."), plain);
  EXPECT_EQ(Render(file, preset + " --set Decay=.."), Render(file, preset));
  EXPECT_NE(Render(file, preset), plain);
}

TEST_F(MidiRender, RefusesBadOptionsWithTheSongFormatsMessages) {
  WriteFile(Path("take.mid"), AsText(MidiBytes(0, 96, {Track({Note(0), EndOfTrack(96)})})));
  WriteFile(Path("take.song"),
            "tickhost-song 1\ntracks 1\npattern A 1\n.. .. .. .. .. .. .. | ... .. .. ... ..\n"
            "order A\n");
  const struct {
    const char* arguments;
    std::string message;
  } cases[] = {
      {"take.mid --set Decay=81",
       "tickhost: --set \"Decay=81\": expected Decay from 00 to 80 (0 to 128), found \"81\"\n"},
      {"take.mid --set Release=80",
       "tickhost: --set \"Release=80\": expected Release from 00 to 7F (0 to 127), found \"80\"\n"},
      {"take.mid --set Lowpass=00",
       "tickhost: --set \"Lowpass=00\": expected Lowpass from 01 to 80 (1 to 128), found \"00\"\n"},
      {"take.mid --set Shape=zz",
       "tickhost: --set \"Shape=zz\": expected a hex byte (00 to FF) as in a song's Shape column, or .. to leave "
       "it as it is, found \"zz\"\n"},
      {"take.mid --set Decay=100",
       "tickhost: --set \"Decay=100\": expected a hex byte (00 to FF) as in a song's Decay column, or .. to leave "
       "it as it is, found \"100\"\n"},
      {"take.mid --set Decay=",
       "tickhost: --set \"Decay=\": expected a hex byte (00 to FF) as in a song's Decay column, or .. to leave it "
       "as it is, found \"\"\n"},
      {"take.mid --set Volume=40",
       "tickhost: --set \"Volume=40\": expected NAME=VALUE with NAME one of Waveform, Strength, Lowpass, Shape, "
       "Attack, Decay, Release\n"},
      {"take.mid --set Decay",
       "tickhost: --set \"Decay\": expected NAME=VALUE with NAME one of Waveform, Strength, Lowpass, Shape, "
       "Attack, Decay, Release\n"},
      {"take.mid --channels 0", "tickhost: --channels: expected channels from 1 to 16, found \"0\"\n"},
      {"take.mid --channels 17", "tickhost: --channels: expected channels from 1 to 16, found \"17\"\n"},
      {"take.mid --channels 5-2", "tickhost: --channels: expected channels from 1 to 16, found \"5-2\"\n"},
      {"take.mid --channels 1,x",
       "tickhost: --channels: expected channel numbers 1 to 16 and ranges such as 1,2,10-12, found \"x\"\n"},
      {"take.mid --preset nothing",
       "tickhost: no factory preset is called \"nothing\"; the presets are: " + PresetNames() + "\n"},
      {"take.song --set Decay=40",
       "tickhost: --channels, --polyphony, --glide, --legato and --set apply to MIDI files only\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = Run(std::string("render ") + c.arguments + " -o out.wav" + Machine());
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, c.message);
  }
  for (const char* bad : {"--polyphony 0", "--polyphony 17", "--glide 0", "--glide 5001"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run(std::string("render take.mid -o out.wav ") + bad + Machine()).code, 2);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"take.mid", "take.song"}));
}

// --set takes one value each time, so the input may follow it.
TEST_F(MidiRender, TakesTheInputAfterRepeatedSets) {
  WriteFile(Path("take.mid"), AsText(MidiBytes(0, 96, {Track({Note(0), EndOfTrack(96)})})));
  const Outcome before = Run("render --set Decay=40 --set Attack=10 take.mid -q -o before.wav" + Machine());
  const Outcome after = Run("render take.mid --set Decay=40 --set Attack=10 -q -o after.wav" + Machine());
  const Outcome plain = Run("render take.mid -q -o plain.wav" + Machine());
  ASSERT_EQ(before.code, 0) << before.err;
  ASSERT_EQ(after.code, 0) << after.err;
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(ReadFile(Path("before.wav")), ReadFile(Path("after.wav")));
  // Without this, a program that ignored --set altogether would pass the comparison above.
  EXPECT_NE(ReadFile(Path("before.wav")), ReadFile(Path("plain.wav")));
}

// A format 1 file with a tempo, a system exclusive message, running status and a later note.
const Bytes kWhole =
    MidiBytes(1, 96,
              {Track({Tempo(0, 400000), Event(0, {0xF0, 0x01, 0xF7}), EndOfTrack()}),
               Track({Event(0, {0x90, 60, 100}), Event(0x200, {61, 90}), Event(10, {60, 0}), EndOfTrack(1)})});

// The cuts run from the empty file to one byte short of the whole. The delta of 0x200 ticks takes
// two bytes, 0x84 0x00, so one cut falls inside a delta time, and others fall inside headers, the
// system exclusive message and events that rely on running status.
TEST_F(MidiRender, RefusesAFileCutAtAnyByteAndWritesNothing) {
  const std::regex message("tickhost: cut\\.mid: byte ([0-9]+): [^\\n]+\\n");
  for (size_t size = 0; size < kWhole.size(); ++size) {
    SCOPED_TRACE(size);
    WriteFile(Path("cut.mid"), AsText(Bytes(kWhole.begin(), kWhole.begin() + static_cast<std::ptrdiff_t>(size))));
    // An output file from before must survive a refused render, so it is given known contents
    // first.
    WriteFile(Path("out.wav"), "keep");
    const Outcome run = Run("render cut.mid -o out.wav" + Machine());
    EXPECT_EQ(run.code, 2);
    std::smatch match;
    // The match holds iterators into run.err, which must outlive it, and group 1 is read next, so
    // a mismatch ends the test here.
    ASSERT_TRUE(std::regex_match(run.err, match, message)) << run.err;
    // An offset equal to size is allowed: it is the place of the first absent byte.
    EXPECT_LE(std::stoul(match[1].str()), size);
    EXPECT_EQ(ReadFile(Path("out.wav")), "keep");
    EXPECT_EQ(Files(), (std::vector<std::string>{"cut.mid", "out.wav"}));
  }
  // The uncut bytes must render, which shows that the refusals above came from the cuts.
  WriteFile(Path("cut.mid"), AsText(kWhole));
  EXPECT_EQ(Run("render cut.mid -q -o out.wav" + Machine()).code, 0);
}

TEST_F(MidiRender, RefusesFormat2AndFilesLongerThanADay) {
  // Byte 8 is where the format number stands, after the header's four-letter name and four-byte
  // length. The second file is well formed, so its message names no byte: 268435455 ticks at 192 a
  // second are 1398101.3 s, shown in whole seconds.
  const struct {
    Bytes file;
    const char* message;
  } cases[] = {
      {MidiBytes(2, 96, {Track({EndOfTrack()})}),
       "tickhost: take.mid: byte 8: format 2 (independent sequences) is not played; tickhost plays formats 0 and "
       "1\n"},
      // The longest delta time, 2^28 - 1 ticks, at 96 per quarter and 120 bpm: over 16 days.
      {MidiBytes(0, 96, {Track({Note(0), Event(0x0FFFFFFF, {0x80, 57, 0}), EndOfTrack()})}),
       "tickhost: take.mid: lasts 1398101 s; tickhost renders MIDI files of up to 86400 s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    WriteFile(Path("take.mid"), AsText(c.file));
    const Outcome run = Run("render take.mid -o out.wav" + Machine());
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(Files(), (std::vector<std::string>{"take.mid"}));
  }
}

TEST_F(MidiRender, InfoShowsWhatAFileHolds) {
  // 480 ticks per quarter: 0.5 s at first, 0.25 s from tick 960; two tracks, channels 1 and 10.
  const Bytes file =
      MidiBytes(1, 480,
                {Track({Tempo(0, 500000), Tempo(960, 250000), EndOfTrack(960)}),
                 Track({Event(0, {0x90, 48, 100}), Event(0, {52, 90}), Event(0, {0x99, 36, 127}),
                        Event(240, {0x89, 36, 0}), Event(0, {0xB0, 74, 10}), Event(0, {7, 100}), Event(0, {20, 1}),
                        Event(0, {0xE0, 0, 0x50}), Event(240, {0x90, 48, 0}), Event(0, {0xC0, 5}),
                        Event(0, {0x90, 60, 80}), Event(480, {0x80, 52, 0}), EndOfTrack(480)})});
  WriteFile(Path("take.mid"), AsText(file));
  const Outcome run = Run("info take.mid");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "take.mid: Standard MIDI File, format 1, 2 tracks, 480 ticks per quarter note\n"
            "  length: 1.500 s (1920 ticks, to the last end of track)\n"
            "  notes: 4 on 2 channels, at most 3 held at once\n"
            "    channel 1: 3 notes, keys 48 to 60\n"
            "    channel 10: 1 note, keys 36 to 36\n"
            "  tempo changes: 2\n"
            "    tick 0 at 0.000 s: 120.00 bpm\n"
            "    tick 960 at 1.000 s: 240.00 bpm\n"
            "  pitch bends: 1\n"
            "  controller messages: 3, to controller numbers 7 (volume), 20, 74 (brightness)\n"
            "  other channel messages (not played): 1\n"
            "  tuning messages: 0\n");
  WriteFile(Path("cut.mid"), AsText(Bytes(file.begin(), file.begin() + 30)));
  const Outcome cut = Run("info cut.mid");
  EXPECT_EQ(cut.code, 2);
  EXPECT_EQ(cut.err.rfind("tickhost: cut.mid: byte ", 0), 0u) << cut.err;
  EXPECT_EQ(cut.out, "");
}

TEST_F(MidiRender, InfoSaysWhatItShowsWhenGivenAnythingElse) {
  WriteFile(Path("take.mid"), AsText(MidiBytes(0, 96, {Track({Note(0), EndOfTrack(96)})})));
  WriteFile(Path("take.song"),
            "tickhost-song 1\ntracks 1\npattern A 1\n.. .. .. .. .. .. .. | ... .. .. ... ..\norder A\n");
  const std::string shows =
      "a MIDI file (.mid), a scale (--tuning FILE.scl), the factory presets (--presets), or with none of them the "
      "machine\n";
  const struct {
    const char* arguments;
    std::string message;
  } cases[] = {
      {"info take.mid --presets", "tickhost: take.mid and --presets: info shows one at a time: " + shows},
      {"info --presets take.mid", "tickhost: take.mid and --presets: info shows one at a time: " + shows},
      {"info take.mid --tuning take.scl", "tickhost: take.mid and --tuning: info shows one at a time: " + shows},
      {"info take.song", "tickhost: take.song: not a MIDI file; info shows " + shows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = Run(c.arguments + Machine());
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(MidiRender, TheExamplePlaysAsTheReadmeSays) {
  // `tickhost render examples/arpeggio.mid -o out.wav`: about 10 s at 44.1 kHz, with headroom.
  const Outcome run =
      Run(std::string("render ") + Quoted(TICKHOST_EXAMPLES "/arpeggio.mid") + " -o out.wav" + Machine());
  ASSERT_EQ(run.code, 0) << run.err;
  SF_INFO info;
  const std::vector<float> samples = ReadSamples(Path("out.wav"), &info);
  EXPECT_EQ(info.samplerate, 44100);
  // Dividing the sample count by the rate gives seconds only for a mono file. The tolerance of
  // 0.05 s is 2205 frames.
  EXPECT_NEAR(static_cast<double>(samples.size()) / 44100, 10.26, 0.05);
  EXPECT_LT(PeakDb(samples), -3.0);
  // The lower bound catches a render that is silent or nearly so, which the headroom check alone
  // would accept.
  EXPECT_GT(PeakDb(samples), -20.0);
}

}  // namespace
