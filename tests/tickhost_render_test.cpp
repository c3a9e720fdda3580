// tickhost as a user runs it: the audio it writes against the machine driven directly through the
// test host, its errors for bad machine libraries, bad options and unwritable outputs, the files it
// leaves, and what it prints where.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hostkit/machine_output.h"
#include "tests/hosted_machine.h"
#include "tests/tickhost_cli.h"
#include "tickhost/decibels.h"

namespace {

// The golden song: two tracks, a tuning attribute, a delayed note, a glide, wave and Shape changes,
// note-offs, patterns that repeat and rows left unwritten.
const char* const kGoldenSong =
    "tickhost-song 1\n"
    "tempo 150 6\n"
    "tracks 2\n"
    "attribute 9 12100\n"
    "pattern A 6\n"
    "10 40 60 18 10 30 50 | A-5 70 .. ... .. | ... .. .. ... ..\n"
    ".. .. .. .. .. .. .. | ... .. .. ... .. | E-6 .. 40 ... ..\n"
    "81 .. .. 40 .. .. .. | ... .. .. C-6 40 | ... .. .. ... ..\n"
    ".. .. .. .. .. .. .. | off .. .. ... .. | ... .. .. ... ..\n"
    "pattern B\n"
    ".. .. .. .. .. .. 60 | C-5 30 .. ... .. | off .. .. ... ..\n"
    "order A B A\n";
constexpr int32_t kGoldenRate = 48000;
constexpr int32_t kGoldenSamplesPerTick = 3200;  // 48000 × 60 / (150 × 6)
constexpr int kGoldenTicks = 6 + 1 + 6;
constexpr int kHostBlock = 256;

struct Value {
  int tick;   // within its pattern
  int track;  // -1: global
  int parameter;
  uint8_t value;
};

const Value kPatternA[] = {
    {0, -1, 0, 0x10}, {0, -1, 1, 0x40}, {0, -1, 2, 0x60}, {0, -1, 3, 0x18}, {0, -1, 4, 0x10}, {0, -1, 5, 0x30},
    {0, -1, 6, 0x50}, {0, 0, 0, 0x5a},  {0, 0, 1, 0x70},  {1, 1, 0, 0x65},  {1, 1, 2, 0x40},  {2, -1, 0, 0x81},
    {2, -1, 3, 0x40}, {2, 0, 3, 0x61},  {2, 0, 4, 0x40},  {3, 0, 0, 255},
};
const Value kPatternB[] = {{0, -1, 6, 0x60}, {0, 0, 0, 0x51}, {0, 0, 1, 0x30}, {0, 1, 0, 255}};

// Renders count samples in host blocks; a block the machine calls silent is silence. Returns the
// last block's result.
bool RenderBlocks(HostedMachine& machine, std::vector<float>& out, int64_t count) {
  bool sounding = false;
  for (; count > 0; count -= kHostBlock) {
    const int n = static_cast<int>(std::min<int64_t>(count, kHostBlock));
    const size_t at = out.size();
    out.resize(at + n);
    sounding = machine.Render(out.data() + at, n);
    if (!sounding) std::fill(out.begin() + static_cast<long>(at), out.end(), 0.0f);
  }
  return sounding;
}

// The golden song driven by hand: the values of each tick written through the test host, the
// first tick carrying every parameter's default where the song gives none.
std::vector<float> GoldenByHand() {
  int32_t attributes[kAttributeCount];
  std::fill(std::begin(attributes), std::end(attributes), kDefaultAttribute);
  attributes[9] = 12100;
  HostedMachine machine(kGoldenRate, kGoldenSamplesPerTick, 2, {}, attributes);
  std::vector<std::vector<const Value*>> ticks(kGoldenTicks);
  const auto place = [&ticks](const auto& pattern, int offset) {
    for (const Value& v : pattern) ticks[offset + v.tick].push_back(&v);
  };
  place(kPatternA, 0);
  place(kPatternB, 6);
  place(kPatternA, 7);
  const MachineInfo& info = machine.Info();
  for (int p = 0; p < kGlobalParameterCount; ++p)
    machine.SetGlobal(p, static_cast<uint8_t>(info.parameters[p]->defaultValue));
  for (int t = 0; t < 2; ++t) {
    for (int p = 0; p < kTrackParameterCount; ++p) {
      machine.SetTrack(t, p, static_cast<uint8_t>(info.parameters[kNote + p]->defaultValue));
    }
  }
  std::vector<float> out;
  for (const auto& tick : ticks) {
    for (const Value* v : tick) {
      if (v->track < 0) {
        machine.SetGlobal(v->parameter, v->value);
      } else {
        machine.SetTrack(v->track, v->parameter, v->value);
      }
    }
    machine.Tick();
    RenderBlocks(machine, out, kGoldenSamplesPerTick);
  }
  machine.StopAll();
  constexpr int64_t kTailLimit = 30 * kGoldenRate;
  for (int64_t tail = 0; tail < kTailLimit; tail += kHostBlock) {
    if (!RenderBlocks(machine, out, kHostBlock)) break;
  }
  return out;
}

TEST_F(TickhostCli, RendersTheSamplesOfTheMachineDrivenDirectly) {
  WriteFile(Path("golden.song"), kGoldenSong);
  const std::string machine = " --machine " + Quoted(MORVENDA_MACHINE_PATH);
  const Outcome run = Run("render golden.song --rate 48000 -q" + machine);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  SF_INFO info;
  const std::vector<float> written = ReadSamples(Path("golden.wav"), &info);
  EXPECT_EQ(info.samplerate, kGoldenRate);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

  // The file holds the machine's samples scaled by 1/32768, a power of two: exactly.
  std::vector<float> expected = GoldenByHand();
  ASSERT_GT(expected.size(), static_cast<size_t>(kGoldenTicks * kGoldenSamplesPerTick)) << "a release tail";
  for (float& x : expected) x /= kMachineFullScale;
  EXPECT_EQ(FirstDifference(written, expected), -1)
      << written.size() << " samples written, expected " << expected.size();

  // Standard output carries raw float samples and nothing else.
  const Outcome piped = Run("render golden.song --rate 48000 -o -" + machine);
  ASSERT_EQ(piped.code, 0) << piped.err;
  std::vector<float> raw(piped.out.size() / sizeof(float));
  std::memcpy(raw.data(), piped.out.data(), raw.size() * sizeof(float));
  EXPECT_EQ(piped.out.size() % sizeof(float), 0u);
  EXPECT_EQ(FirstDifference(raw, expected), -1);
  EXPECT_NE(piped.err.find("standard output: "), std::string::npos) << piped.err;

  // FLAC on standard output, spooled because a pipe cannot seek, is the stream a file gets.
  const Outcome flacPipe = Run("render golden.song -q -o - -t flac" + machine);
  const Outcome flacFile = Run("render golden.song -q -o golden.flac" + machine);
  ASSERT_EQ(flacPipe.code, 0) << flacPipe.err;
  ASSERT_EQ(flacFile.code, 0) << flacFile.err;
  EXPECT_TRUE(flacPipe.out == ReadFile(Path("golden.flac")));
}

TEST_F(TickhostCli, WritesTheDemoSongWithASummaryAndNoProgressOffATerminal) {
  const Outcome run = Run("render");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  for (const char* part :
       {"demo.wav: ", " s (", "Hz mono float WAV", "peak -", "dBFS, RMS -", "faster than real time"}) {
    EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << run.err;
  }
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << "progress is for terminals only";
  SF_INFO info;
  const std::vector<float> demo = ReadSamples(Path("demo.wav"), &info);
  EXPECT_GT(demo.size(), 10u * 44100u);
  EXPECT_GT(*std::max_element(demo.begin(), demo.end()), 0.1f);
  EXPECT_EQ(Files(), (std::vector<std::string>{"demo.wav"}));

  // The demo song is the example file, and the same render gives the same file.
  const Outcome example = Run("render -q " + Quoted(TICKHOST_EXAMPLES "/demo.song") + " -o example.wav");
  ASSERT_EQ(example.code, 0) << example.err;
  EXPECT_TRUE(ReadFile(Path("example.wav")) == ReadFile(Path("demo.wav")));
}

TEST_F(TickhostCli, EveryExampleRendersInEveryContainerAndFormat) {
  struct Output {
    const char* arguments;
    int format;
  };
  const Output outputs[] = {
      {"-o a.wav -f pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"-o a.wav -f pcm24 -r 8000", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {"-o a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"-o a.flac -f pcm16 -r 192000", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
  };
  for (const char* song : {"demo", "pad", "glide", "tuned"}) {
    for (const Output& output : outputs) {
      SCOPED_TRACE(std::string(song) + " " + output.arguments);
      const Outcome run = Run("render -q --tail 2 " + Quoted(std::string(TICKHOST_EXAMPLES "/") + song + ".song") +
                              " " + output.arguments);
      ASSERT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.err, "") << "the examples stay below full scale";
      SF_INFO info;
      const std::vector<float> samples = ReadSamples(
          Path(std::string(output.arguments).find("flac") != std::string::npos ? "a.flac" : "a.wav"), &info);
      EXPECT_EQ(info.format, output.format);
      EXPECT_GT(samples.size(), 0u);
    }
  }
}

// The count in the warning against the file: in PCM the samples held at the extreme codes (a few
// may round onto them without clipping, hence the 0.1 %), in float the samples beyond ±1.
TEST_F(TickhostCli, WarnsHowManySamplesPassFullScaleEvenWhenQuiet) {
  struct Loud {
    const char* arguments;
    const char* file;
    const char* warning;
  };
  const Loud cases[] = {
      {"-o loud.wav -f pcm16", "loud.wav", " samples clipped at full scale (the render peaks at +"},
      {"-o loud.wav -f pcm24", "loud.wav", " samples clipped at full scale (the render peaks at +"},
      {"-o loud.flac", "loud.flac",
       " samples clipped at full scale (the render peaks at +"},  // pcm24, FLAC's default
      {"-o loud.flac -f pcm16", "loud.flac", " samples clipped at full scale (the render peaks at +"},
      {"-o loud.wav", "loud.wav", " samples over full scale (peak +"},
  };
  for (const Loud& loud : cases) {
    SCOPED_TRACE(loud.arguments);
    const Outcome run = Run(std::string("render -q --gain 20 --tail 2 ") + loud.arguments);
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_EQ(run.err.rfind("warning: ", 0), 0u) << "the warning shows under --quiet: " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "and nothing else: " << run.err;
    const size_t text = run.err.find(loud.warning);
    ASSERT_NE(text, std::string::npos) << run.err;
    const long long reported = std::stoll(run.err.substr(9, text - 9));

    SF_INFO info;
    const std::vector<float> samples = ReadSamples(Path(loud.file), &info);
    const bool pcm = (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT;
    const float top =
        (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 32767.0f / 32768.0f : 8388607.0f / 8388608.0f;
    const long long found = std::count_if(samples.begin(), samples.end(), [&](float x) {
      return pcm ? x >= top || x <= -1.0f : std::fabs(x) > 1.0f;
    });
    EXPECT_GT(reported, 1000);
    if (pcm) {
      EXPECT_NEAR(static_cast<double>(reported), static_cast<double>(found), 0.001 * static_cast<double>(found));
    } else {
      EXPECT_EQ(reported, found);
    }
  }
  // Without --quiet the summary says it too; float keeps the values, so nothing is called clipped.
  const Outcome floating = Run("render -o loud.wav --gain 20");
  EXPECT_NE(floating.err.find(" dBFS (over full scale), RMS "), std::string::npos) << floating.err;
  EXPECT_EQ(floating.err.find("clipped"), std::string::npos) << "float keeps values beyond full scale";
}

// The summary's levels are the file's: a PCM file holds its clipped samples at full scale, and the
// summary says how many were clipped; a float file keeps the render's own peak.
TEST_F(TickhostCli, TheSummaryGivesTheLevelsOfTheFileWritten) {
  struct Loud {
    const char* arguments;
    const char* file;
    bool pcm;
  };
  const Loud cases[] = {
      {"-o loud.wav -f pcm16", "loud.wav", true},
      {"-o loud.flac", "loud.flac", true},
      {"-o loud.wav", "loud.wav", false},
  };
  for (const Loud& loud : cases) {
    SCOPED_TRACE(loud.arguments);
    const Outcome run = Run(std::string("render --gain 20 --tail 2 ") + loud.arguments);
    ASSERT_EQ(run.code, 0) << run.err;
    const size_t line = run.err.find("\npeak ");
    ASSERT_NE(line, std::string::npos) << run.err;
    const std::string summary = run.err.substr(line + 1);
    const double peakDb = std::stod(summary.substr(5));
    const double rmsDb = std::stod(summary.substr(summary.find(", RMS ") + 6));
    SF_INFO info;
    const std::vector<float> samples = ReadSamples(Path(loud.file), &info);
    ASSERT_FALSE(samples.empty());
    double squares = 0.0;
    for (float x : samples) squares += static_cast<double>(x) * x;
    // To the summary's tenth of a dB: the file's samples differ from those measured by rounding to
    // a PCM step only.
    EXPECT_NEAR(peakDb, PeakDb(samples), 0.05);
    EXPECT_NEAR(rmsDb, 10.0 * std::log10(squares / static_cast<double>(samples.size())), 0.05);
    if (loud.pcm) {
      const std::string count = run.err.substr(std::strlen("warning: "), run.err.find(' ', 9) - 9);
      EXPECT_NE(summary.find(" dBFS (" + count + " samples clipped), RMS "), std::string::npos) << run.err;
    } else {
      EXPECT_GT(peakDb, 10.0);
      EXPECT_NE(summary.find(" dBFS (over full scale), RMS "), std::string::npos) << run.err;
    }
  }
}

// A gain in dB is an amplitude ratio: 20 log10, not the 10 log10 of a power ratio.
TEST_F(TickhostCli, ScalesTheLevelByTheGainInDecibels) {
  WriteFile(Path("golden.song"), kGoldenSong);
  const std::string machine = " --machine " + Quoted(MORVENDA_MACHINE_PATH);
  ASSERT_EQ(Run("render golden.song -q -o unity.wav" + machine).code, 0);
  SF_INFO info;
  const std::vector<float> unity = ReadSamples(Path("unity.wav"), &info);
  ASSERT_FALSE(unity.empty());
  // The song's own gain line and --gain add up.
  struct GainCase {
    const char* songGain;  // null: no gain line
    double option;
    double expected;
  };
  const GainCase cases[] = {{nullptr, -6.0, -6.0}, {nullptr, 6.0, 6.0}, {nullptr, -20.0, -20.0},
                            {"-6", 0.0, -6.0},     {"-6", 6.0, 0.0},    {"+2.5", -20.0, -17.5}};
  const std::string golden = kGoldenSong;
  const std::string formatLine = golden.substr(0, golden.find('\n') + 1);
  for (const GainCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "song gain " << (c.songGain ? c.songGain : "none") << ", --gain "
                                    << c.option);
    const std::string gainLine = c.songGain != nullptr ? std::string("gain ") + c.songGain + "\n" : "";
    WriteFile(Path("gained.song"), formatLine + gainLine + golden.substr(formatLine.size()));
    const Outcome run = Run("render gained.song -q -o gained.wav --gain " + std::to_string(c.option) + machine);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<float> gained = ReadSamples(Path("gained.wav"), &info);
    ASSERT_EQ(gained.size(), unity.size());
    double unitySquares = 0.0;
    double gainedSquares = 0.0;
    for (size_t k = 0; k < unity.size(); ++k) {
      unitySquares += static_cast<double>(unity[k]) * unity[k];
      gainedSquares += static_cast<double>(gained[k]) * gained[k];
    }
    // Each sample is scaled by one float factor: the level differs from the gain by float rounding only.
    EXPECT_NEAR(10.0 * std::log10(gainedSquares / unitySquares), c.expected, 1e-4);
  }
}

// A level reads in dB as an amplitude or as a power; silence, or a level that is no number, reads
// as the caller's floor, never as -inf or NaN.
TEST(Decibels, ReadAmplitudesAndPowersAndSilenceAsTheFloor) {
  struct DbCase {
    double level;
    double amplitudeDb;
    double powerDb;
  };
  const DbCase cases[] = {{1.0, 0.0, 0.0},       {0.1, -20.0, -10.0},    {100.0, 40.0, 20.0},
                          {0.0, -200.0, -200.0}, {-0.5, -200.0, -200.0}, {std::nan(""), -200.0, -200.0}};
  for (const DbCase& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_NEAR(AmplitudeDb(c.level, -200.0), c.amplitudeDb, 1e-12);
    EXPECT_NEAR(PowerDb(c.level, -200.0), c.powerDb, 1e-12);
  }
}

// The built-in demo is the first thing a new user renders: it must not reach full scale at any
// rate, although how its notes overlap changes with the rate.
TEST_F(TickhostCli, TheDemoKeepsHeadroomAtEveryRate) {
  const std::string machine = " --machine " + Quoted(MORVENDA_MACHINE_PATH);
  for (int rate : {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 192000}) {
    SCOPED_TRACE(rate);
    const Outcome run = Run("render -q -o demo.wav --rate " + std::to_string(rate) + machine);
    ASSERT_EQ(run.code, 0) << run.err;
    SF_INFO info;
    const std::vector<float> samples = ReadSamples(Path("demo.wav"), &info);
    ASSERT_FALSE(samples.empty());
    EXPECT_LE(PeakDb(samples), -1.0);
  }
}

// The length of a render: ticks × samples per tick (rate × 60 / (BPM × ticks per beat), rounded),
// then the release tail in host blocks until the machine is silent, or up to the --tail limit.
TEST_F(TickhostCli, RendersTheDocumentedNumberOfSamples) {
  // At 120 BPM and 4 ticks per beat a tick is 5512.5 samples at 44100 Hz: rounded to 5513.
  constexpr int64_t kSamplesPerTick = 5513;
  constexpr int kTicks = 8;
  constexpr int kHostBlock = 256;
  // Decay 80 holds the note at its peak, and Release 7F lets it fade for minutes after the song.
  WriteFile(Path("held.song"),
            "tickhost-song 1\ntracks 1\npattern A 8\n00 80 80 20 00 80 7F | A-4 80 .. ... ..\n"
            "order A\n");
  // Release 00 ends the note within a few blocks of the song's end.
  WriteFile(Path("short.song"),
            "tickhost-song 1\ntracks 1\npattern A 8\n00 80 80 20 00 80 00 | A-4 80 .. ... ..\n"
            ".. .. .. .. .. .. .. | off .. .. ... ..\norder A\n");
  struct Length {
    const char* arguments;
    int64_t tail;  // -1: a whole number of host blocks, ended by silence
    const char* note;
  };
  const Length cases[] = {
      {"held.song --tail 0", 0, "cut at the 0 s limit"},
      {"held.song --tail 0.1", 4410, "cut at the 0.1 s limit"},
      {"held.song --tail 2.5", 110250, "cut at the 2.5 s limit"},
      {"short.song --tail 30", -1, nullptr},
  };
  for (const Length& length : cases) {
    SCOPED_TRACE(length.arguments);
    const Outcome run = Run(std::string("render -o out.wav ") + length.arguments);
    ASSERT_EQ(run.code, 0) << run.err;
    SF_INFO info;
    ReadSamples(Path("out.wav"), &info);
    const int64_t tail = info.frames - kTicks * kSamplesPerTick;
    if (length.tail >= 0) {
      EXPECT_EQ(tail, length.tail);
    } else {
      EXPECT_GT(tail, 0);
      EXPECT_LT(tail, 44100);
      EXPECT_EQ(tail % kHostBlock, 0) << tail;
    }
    if (length.note != nullptr) {
      EXPECT_NE(run.err.find(std::string("note: the release tail was ") + length.note + " (--tail)"),
                std::string::npos)
          << run.err;
    } else {
      EXPECT_EQ(run.err.find("cut at"), std::string::npos) << run.err;
    }
  }
}

struct BadRun {
  const char* what;
  std::string arguments;
  int code;
  std::string message;  // the start of the one line on standard error
};

TEST_F(TickhostCli, RefusesBadMachinesAndOptionsWithOneLine) {
  WriteFile(Path("fake.song"), "tickhost-song 1\ntracks 1\npattern A\n40 | C-4\norder A\n");
  WriteFile(Path("file"), "");
  fs::create_directory(Path("folder.wav"));
  const BadRun cases[] = {
      {"missing library", "render --machine /nonexistent/machine.so", 2,
       "tickhost: cannot load machine /nonexistent/machine.so: cannot open shared object file"},
      {"library without the exports", std::string("info --machine ") + FAKE_NO_EXPORTS, 2,
       std::string("tickhost: ") + FAKE_NO_EXPORTS +
           ": not a machine library (it must export GetInfo and CreateMachine)"},
      {"another interface version", std::string("render --machine ") + FAKE_WRONG_VERSION, 2,
       std::string("tickhost: ") + FAKE_WRONG_VERSION + ": machine interface version 14, expected 15"},
      {"a machine that is never created", std::string("render fake.song --machine ") + FAKE_NO_MACHINE, 1,
       std::string("tickhost: ") + FAKE_NO_MACHINE + ": CreateMachine returned no machine"},
      {"missing song", "render nothing.song", 2, "tickhost: cannot read song nothing.song: No such file"},
      {"empty song", "render file -o empty.wav", 2, "file:1:1: expected the format line"},
      {"output below a file", "render -o file/demo.wav", 2,
       "tickhost: cannot write file/demo.wav: Not a directory"},
      {"output is a folder", "render -o folder.wav", 2, "tickhost: cannot write folder.wav: it is a folder"},
      {"output in a missing folder", "render -o out/demo.flac", 2,
       "tickhost: cannot write out/demo.flac: the folder out does not exist"},
      {"NaN gain", "render --gain nan", 2, "--gain: Value nan is not a finite number"},
      {"infinite gain", "render --gain -inf", 2, "--gain: Value -inf is not a finite number"},
      {"NaN tail", "render --tail nan", 2, "--tail: Value nan is not a finite number"},
      {"infinite tail", "render --tail inf", 2, "--tail: Value inf is not a finite number"},
      {"unknown extension", "render -o demo.mp3", 2, "tickhost: cannot tell the file type of demo.mp3"},
      {"WAV to a pipe", "render -o - -t wav", 2, "tickhost: standard output takes --type flac or raw"},
      {"float FLAC", "render -o demo.flac -f float", 2, "tickhost: FLAC holds PCM only"},
      {"rate too low", "render --rate 7999", 2, "--rate: Value 7999 not in range 8000 to 192000"},
      {"no subcommand", "", 2, "A subcommand is required"},
  };
  for (const BadRun& bad : cases) {
    SCOPED_TRACE(bad.what);
    const Outcome run = Run(bad.arguments);
    EXPECT_EQ(run.code, bad.code);
    EXPECT_EQ(run.err.rfind(bad.message, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"fake.song", "file", "folder.wav"}))
      << "nothing written, nothing left over";
  EXPECT_TRUE(fs::is_directory(Path("folder.wav")));
}

TEST_F(TickhostCli, NeverDamagesAnExistingOutput) {
  WriteFile(Path("keep.wav"), "precious");
  WriteFile(Path("bad.song"), "tickhost-song 1\ntracks 1\npattern A\nzz\n.. | ...\norder B\n");
  const Outcome bad = Run("render bad.song -o keep.wav");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err,
            "bad.song:4:1: expected tempo, gain, tracks, attribute, tuning, preset, pattern, order or a row of "
            "cells separated by |, "
            "found \"zz\"\n"
            "bad.song:5:1: expected 7 cells in the global group (Waveform Strength Lowpass Shape Attack Decay "
            "Release), found 1\n"
            "bad.song:5:6: expected 5 cells in track 1 (Note Velocity Delay Bend BendTime), found 1\n"
            "bad.song:6:7: expected the name of a pattern, found \"B\"\n"
            "tickhost: bad.song: 4 errors\n");
  EXPECT_EQ(ReadFile(Path("keep.wav")), "precious");

  // A folder in the way is refused before the render, and leaves no trace.
  fs::create_directory(Path("taken.wav"));
  const Outcome blocked = Run("render -q -o taken.wav");
  EXPECT_EQ(blocked.code, 2);
  EXPECT_EQ(blocked.err, "tickhost: cannot write taken.wav: it is a folder\n");
  EXPECT_TRUE(fs::is_directory(Path("taken.wav")));

  const Outcome good = Run("render -q -o keep.wav");
  EXPECT_EQ(good.code, 0) << good.err;
  SF_INFO info;
  EXPECT_GT(ReadSamples(Path("keep.wav"), &info).size(), 0u);
  EXPECT_EQ(Files(), (std::vector<std::string>{"bad.song", "keep.wav", "taken.wav"}));
}

TEST_F(TickhostCli, ShowsTheDescriptionAndRunsTheAboutCommand) {
  const Outcome info = Run("info");
  ASSERT_EQ(info.code, 0) << info.err;
  for (const char* part :
       {"zt morvenda2 (morvenda2)", "interface version 15", "tracks: 1 to 16",
        "0   Waveform  Waveform          byte  00 (0) to FE (254)    FF (255)  00 (0)",
        "5   Decay     Decay             byte  00 (0) to 80 (128)    FF (255)  20 (32)   18.96 ms",
        "11  BendTime  Bend time         byte  01 (1) to 80 (128)    00 (0)    80 (128)",
        "C# offset (cents/10)  0 to 24000  12000", "0  About zt morvenda2..."}) {
    EXPECT_NE(info.out.find(part), std::string::npos) << part << " in\n" << info.out;
  }
  const Outcome about = Run("about");
  EXPECT_EQ(about.code, 0);
  EXPECT_NE(about.err.find("zt morvenda2 v2.07"), std::string::npos) << about.err;
}

TEST_F(TickhostCli, InstalledFindsItsMachine) {
  const std::string prefix = Path("prefix").string();
  const std::string install =
      "cmake --install " + Quoted(TICKHOST_BUILD_DIR) + " --prefix " + Quoted(prefix) + " >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  const std::string info = Quoted(prefix + "/bin/tickhost") + " info >" + Quoted(Path("info.txt").string());
  ASSERT_EQ(std::system(info.c_str()), 0);
  EXPECT_NE(ReadFile(Path("info.txt")).find("library: " + prefix + "/lib/zt/machines/zt morvenda2.so"),
            std::string::npos)
      << ReadFile(Path("info.txt"));
}

}  // namespace
