// `tickhost render FILE.mid` as a user runs it, on files built from bytes here: where notes start
// through tempo maps and SMPTE time, which channels play, the options checked against the machine,
// and damaged files refused with the byte where they fail, leaving every file as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "hostkit/presets.h"
#include "tests/midi_bytes.h"
#include "tests/tickhost_cli.h"

namespace {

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
    WriteFile(Path("take.mid"), AsText(file));
    const Outcome run = Run("render take.mid -q --gain 0 --tail 0.2 --set Attack=00 -r " + std::to_string(kRate) +
                            " -o take.wav " + options + Machine());
    EXPECT_EQ(run.code, 0) << run.err;
    SF_INFO info;
    return ReadSamples(Path("take.wav"), &info);
  }
  static std::string Machine() { return " --machine " + Quoted(MORVENDA_MACHINE_PATH); }
};

int64_t Onset(const std::vector<float>& x) {
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::abs(x[i]) > kHeard) return static_cast<int64_t>(i);
  }
  return -1;
}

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
    seconds += 48.0 / 480.0 * tempo / 1e6;
  }
  const Bytes note = Note(48);  // 48 ticks after the last change, at its tempo
  track.insert(track.end(), note.begin(), note.end());
  const Bytes end = EndOfTrack(480);
  track.insert(track.end(), end.begin(), end.end());
  Bytes chunk{'M', 'T', 'r', 'k'};
  Append(chunk, static_cast<uint32_t>(track.size()), 4);
  chunk.insert(chunk.end(), track.begin(), track.end());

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> a = Render(c.file);
    ASSERT_GT(a.size(), 0u);
    EXPECT_EQ(a, Render(c.same));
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
    for (size_t g = 0; g < preset.values.size(); ++g) {
      if (std::string(kPresetParameterNames[g]) == "Attack") continue;  // Render() sets it to 00
      std::snprintf(value, sizeof value, "%02X", preset.values[g]);
      sets += std::string(" --set ") + kPresetParameterNames[g] + "=" + value;
    }
    const std::vector<float> withPreset = Render(file, std::string("--preset ") + preset.name);
    ASSERT_GT(withPreset.size(), 0u);
    EXPECT_EQ(withPreset, Render(file, sets));
  }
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
       "tickhost: --set \"Shape=zz\": expected a note (C-4, C#4, off), a hex byte (00 to FF) or .. for no value, "
       "found "
       "\"zz\"\n"},
      {"take.mid --set Volume=40",
       "tickhost: --set \"Volume=40\": expected NAME=VALUE, a hex byte as in a song's cell, with NAME one of "
       "Waveform, "
       "Strength, Lowpass, Shape, Attack, Decay, Release\n"},
      {"take.mid --set Decay=..",
       "tickhost: --set \"Decay=..\": expected NAME=VALUE, a hex byte as in a song's cell, with NAME one of "
       "Waveform, "
       "Strength, Lowpass, Shape, Attack, Decay, Release\n"},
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
  EXPECT_NE(ReadFile(Path("before.wav")), ReadFile(Path("plain.wav")));
}

// A format 1 file with a tempo, a system exclusive message, running status and a later note.
const Bytes kWhole =
    MidiBytes(1, 96,
              {Track({Tempo(0, 400000), Event(0, {0xF0, 0x01, 0xF7}), EndOfTrack()}),
               Track({Event(0, {0x90, 60, 100}), Event(0x200, {61, 90}), Event(10, {60, 0}), EndOfTrack(1)})});

TEST_F(MidiRender, RefusesAFileCutAtAnyByteAndWritesNothing) {
  const std::regex message("tickhost: cut\\.mid: byte ([0-9]+): [^\\n]+\\n");
  for (size_t size = 0; size < kWhole.size(); ++size) {
    SCOPED_TRACE(size);
    WriteFile(Path("cut.mid"), AsText(Bytes(kWhole.begin(), kWhole.begin() + static_cast<std::ptrdiff_t>(size))));
    WriteFile(Path("out.wav"), "keep");
    const Outcome run = Run("render cut.mid -o out.wav" + Machine());
    EXPECT_EQ(run.code, 2);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.err, match, message)) << run.err;
    EXPECT_LE(std::stoul(match[1].str()), size);
    EXPECT_EQ(ReadFile(Path("out.wav")), "keep");
    EXPECT_EQ(Files(), (std::vector<std::string>{"cut.mid", "out.wav"}));
  }
  WriteFile(Path("cut.mid"), AsText(kWhole));
  EXPECT_EQ(Run("render cut.mid -q -o out.wav" + Machine()).code, 0);
}

TEST_F(MidiRender, RefusesFormat2AndFilesLongerThanADay) {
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
  EXPECT_NEAR(static_cast<double>(samples.size()) / 44100, 10.26, 0.05);
  EXPECT_LT(PeakDb(samples), -3.0);
  EXPECT_GT(PeakDb(samples), -20.0);
}

}  // namespace
