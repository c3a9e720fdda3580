// tickhost as a user runs it: the audio it writes against the machine driven directly through the
// test host, its errors for bad machine libraries, bad options and unwritable outputs, the files it
// leaves, and what it prints where.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hosted_machine.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// A scratch folder per test, where tickhost runs and writes.
class TickhostCli : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tickhost_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  Outcome Run(const std::string& arguments) {
    const std::string command = "cd " + Quoted(folder_.string()) + " && " + Quoted(TICKHOST_BINARY) + " " +
                                arguments + " >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    Outcome run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(folder_ / "stdout.txt");
    run.err = ReadFile(folder_ / "stderr.txt");
    fs::remove(folder_ / "stdout.txt");
    fs::remove(folder_ / "stderr.txt");
    return run;
  }

  fs::path Path(const std::string& name) const { return folder_ / name; }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
};

std::vector<float> ReadSamples(const fs::path& path, SF_INFO* info) {
  *info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
  if (file == nullptr) return {};
  std::vector<float> samples(static_cast<size_t>(info->frames) * info->channels);
  sf_read_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return samples;
}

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
    {0, -1, 0, 0x10}, {0, -1, 1, 0x40}, {0, -1, 2, 0x60}, {0, -1, 3, 0x18}, {0, -1, 4, 0x10},
    {0, -1, 5, 0x30}, {0, -1, 6, 0x50}, {0, 0, 0, 0x5a}, {0, 0, 1, 0x70},  {1, 1, 0, 0x65},
    {1, 1, 2, 0x40},  {2, -1, 0, 0x81}, {2, -1, 3, 0x40}, {2, 0, 3, 0x61}, {2, 0, 4, 0x40},
    {3, 0, 0, 255},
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
  int32_t attributes[12];
  std::fill(std::begin(attributes), std::end(attributes), 12000);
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
  for (int p = 0; p < 7; ++p) machine.SetGlobal(p, static_cast<uint8_t>(info.parameters[p]->defaultValue));
  for (int t = 0; t < 2; ++t) {
    for (int p = 0; p < 5; ++p) machine.SetTrack(t, p, static_cast<uint8_t>(info.parameters[7 + p]->defaultValue));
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
  for (float& x : expected) x /= 32768.0f;
  EXPECT_EQ(FirstDifference(written, expected), -1) << written.size() << " samples written, expected "
                                                     << expected.size();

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
  for (const char* part : {"demo.wav: ", " s (", "Hz mono float WAV", "peak -", "dBFS, RMS -",
                           "faster than real time"}) {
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
  for (const char* song : {"demo", "pad", "glide"}) {
    for (const Output& output : outputs) {
      SCOPED_TRACE(std::string(song) + " " + output.arguments);
      const Outcome run =
          Run("render -q --tail 2 " + Quoted(std::string(TICKHOST_EXAMPLES "/") + song + ".song") + " " +
                   output.arguments);
      ASSERT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.err, "") << "the examples stay below full scale";
      SF_INFO info;
      const std::vector<float> samples =
          ReadSamples(Path(std::string(output.arguments).find("flac") != std::string::npos ? "a.flac" : "a.wav"),
                      &info);
      EXPECT_EQ(info.format, output.format);
      EXPECT_GT(samples.size(), 0u);
    }
  }
}

TEST_F(TickhostCli, WarnsHowManySamplesClippedInPcm) {
  const Outcome run = Run("render -o loud.wav -f pcm16 --gain 20");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("samples clipped at full scale"), std::string::npos) << run.err;
  const Outcome floating = Run("render -o loud.wav --gain 20");
  EXPECT_EQ(floating.err.find("clipped"), std::string::npos) << "float keeps values beyond full scale";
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
      {"output below a file", "render -o file/demo.wav", 2, "tickhost: cannot write file/demo.wav: Not a directory"},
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
  EXPECT_EQ(Files(), (std::vector<std::string>{"fake.song", "file"})) << "nothing written, nothing left over";
}

TEST_F(TickhostCli, NeverDamagesAnExistingOutput) {
  WriteFile(Path("keep.wav"), "precious");
  WriteFile(Path("bad.song"), "tickhost-song 1\ntracks 1\npattern A\nzz\n.. | ...\norder B\n");
  const Outcome bad = Run("render bad.song -o keep.wav");
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err,
            "bad.song:4:1: expected tempo, tracks, attribute, pattern, order or a row of cells separated by |, "
            "found \"zz\"\n"
            "bad.song:5:1: expected 7 cells in the global group (Waveform Strength Lowpass Shape Attack Decay "
            "Release), found 1\n"
            "bad.song:5:6: expected 5 cells in track 1 (Note Velocity Delay Bend BendTime), found 1\n"
            "bad.song:6:7: expected the name of a pattern, found \"B\"\n"
            "tickhost: bad.song: 4 errors\n");
  EXPECT_EQ(ReadFile(Path("keep.wav")), "precious");

  // A render whose file cannot be moved into place (a folder is in the way) leaves no trace.
  fs::create_directory(Path("taken.wav"));
  const Outcome blocked = Run("render -q -o taken.wav");
  EXPECT_EQ(blocked.code, 1);
  EXPECT_EQ(blocked.err.rfind("tickhost: cannot write taken.wav: ", 0), 0u) << blocked.err;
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
  for (const char* part : {"zt morvenda2 (morvenda2)", "interface version 15", "tracks: 1 to 16",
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
  EXPECT_NE(ReadFile(Path("info.txt")).find("library: " + prefix + "/lib/zt morvenda2.so"), std::string::npos)
      << ReadFile(Path("info.txt"));
}

}  // namespace
