// The inputs tickhost reads as a user hands them over: a song or a MIDI file through a pipe, a
// named FIFO or standard input, read once and told by its bytes; an endless input refused at its
// kind's limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tickhost_cli.h"

namespace {

// A guard against a command that waits forever on a FIFO, not a measure of speed.
constexpr const char* kHangGuard = "timeout 120";
constexpr const char* kQuickRender = "-q -r 8000 --tail 0";

const std::string kSong = std::string(TICKHOST_EXAMPLES) + "/glide.song";
const std::string kMidi = std::string(TICKHOST_EXAMPLES) + "/arpeggio.mid";

class TickhostInputs : public TickhostCli {
 protected:
  // A writer that opens the FIFO, writes the bytes once and closes it, as a program piping
  // into a named FIFO does.
  pid_t StartFifoWriter(const fs::path& fifo, const std::string& bytes) {
    const pid_t child = fork();
    if (child == 0) {
      const int fd = open(fifo.c_str(), O_WRONLY);
      size_t done = 0;
      while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      _exit(0);
    }
    return child;
  }

  // The writer is gone once the command ends, whether or not the command ever opened the FIFO.
  static void StopWriter(pid_t writer) {
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
  }

  std::vector<float> Samples(const std::string& name) {
    SF_INFO info;
    return ReadSamples(Path(name), &info);
  }
};

struct Delivery {
  const char* what;
  std::string file;
  const char* command;  // reads the input from "IN", writes out.wav
};

TEST_F(TickhostInputs, ReadsASongOrAMidiFileThroughAPipeAFifoOrStandardInput) {
  const Delivery deliveries[] = {
      {"a song through a pipe", kSong, "render /dev/stdin -o out.wav"},
      {"a MIDI file through a pipe", kMidi, "render /dev/stdin -o out.wav"},
      {"a song through a FIFO", kSong, "render fifo -o out.wav"},
      {"a MIDI file through a FIFO", kMidi, "render fifo -o out.wav"},
  };
  for (const Delivery& d : deliveries) {
    SCOPED_TRACE(d.what);
    ASSERT_EQ(Run("render " + Quoted(d.file) + " -o direct.wav " + kQuickRender).code, 0);
    const bool fifo = std::string(d.command).find("fifo") != std::string::npos;
    Outcome run;
    if (fifo) {
      ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
      const pid_t writer = StartFifoWriter(Path("fifo"), ReadFile(d.file));
      run = RunAfter(kHangGuard, std::string(d.command) + " " + kQuickRender);
      StopWriter(writer);
      fs::remove(Path("fifo"));
    } else {
      run = RunAfter("cat " + Quoted(d.file) + " | " + kHangGuard, std::string(d.command) + " " + kQuickRender);
    }
    EXPECT_EQ(run.code, 0) << run.err;
    const std::vector<float> direct = Samples("direct.wav");
    EXPECT_FALSE(direct.empty());
    EXPECT_TRUE(Samples("out.wav") == direct);
    fs::remove(Path("out.wav"));
  }
}

TEST_F(TickhostInputs, PlotAndInfoReadThroughAPipeToo) {
  const Outcome plot = RunAfter("cat " + Quoted(kSong) + " | " + kHangGuard, "plot /dev/stdin -o out.png -r 8000");
  EXPECT_EQ(plot.code, 0) << plot.err;
  EXPECT_TRUE(fs::exists(Path("out.png")));
  const Outcome info = RunAfter("cat " + Quoted(kMidi) + " | " + kHangGuard, "info /dev/stdin");
  EXPECT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("/dev/stdin: Standard MIDI File, format"), std::string::npos) << info.out;
  // Audio can be read again from its start only in a regular file.
  WriteFile(Path("noise.raw"), std::string(1000, 'x'));
  const Outcome audio = RunAfter("cat noise.raw | " + std::string(kHangGuard), "plot /dev/stdin -o pipe.png");
  EXPECT_EQ(audio.code, 2);
  EXPECT_EQ(audio.err,
            "tickhost: /dev/stdin: neither a song nor a MIDI file; plot reads audio from a regular file, not a "
            "pipe\n");
  EXPECT_FALSE(fs::exists(Path("pipe.png")));
}

TEST_F(TickhostInputs, RefusesAnEndlessInputAtItsKindsLimit) {
  struct Case {
    const char* prefix;
    const char* arguments;
    const char* expected;  // the start of standard error
  };
  const Case cases[] = {
      {"", "render /dev/zero",
       "tickhost: cannot read song /dev/zero: larger than 16 MiB, the limit for a song file\n"},
      {"(printf MThd; cat /dev/zero) |", "render /dev/stdin",
       "tickhost: cannot read MIDI file /dev/stdin: larger than 64 MiB, the limit for a MIDI file\n"},
      {"", "render note.song --tuning /dev/zero",
       "tickhost: cannot read /dev/zero: larger than 1 MiB, the limit for a Scala file\n"},
      {"", "render tuned.song",
       "tuned.song:2:8: cannot read /dev/zero: larger than 1 MiB, the limit for a Scala file\n"},
      {"", "info /dev/zero",
       "tickhost: /dev/zero: not a MIDI file; info shows a MIDI file (.mid), a scale (--tuning FILE.scl), the "
       "factory presets (--presets), or with none of them the machine\n"},
      {"", "plot /dev/zero -o out.png",
       "tickhost: /dev/zero: neither a song nor a MIDI file; plot reads audio from a regular file, not a pipe\n"},
  };
  const std::string note = "tracks 1\npattern A 1\n.. .. .. .. .. .. .. | A-6 .. .. ... ..\norder A\n";
  WriteFile(Path("note.song"), "tickhost-song 1\n" + note);
  WriteFile(Path("tuned.song"), "tickhost-song 1\ntuning /dev/zero\n" + note);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = RunAfter(std::string(c.prefix) + " " + kHangGuard, c.arguments);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err.rfind(c.expected, 0), 0u) << run.err;
  }
  EXPECT_TRUE(Files() == (std::vector<std::string>{"note.song", "tuned.song"}));
}

// The options and arguments that take a value, as a command's --help lists them: "-o,--output
// TEXT", "--rate INT:INT in [...]", "song TEXT"; flags have no type after their name.
std::vector<std::string> ValueOptions(const std::string& help) {
  static const std::regex kLine(R"(^  (?:-\w,)?(--[\w-]+|[a-z]+) (?:TEXT|INT|UINT|FLOAT)\b.*)");
  std::vector<std::string> names;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, kLine)) names.push_back(match[1]);
  }
  return names;
}

TEST_F(TickhostInputs, RefusesAnEmptyValueForEveryOptionOfEveryCommand) {
  struct Tool {
    std::string binary;
    std::string command;  // a subcommand, or none
    size_t atLeast;       // the options its help must show, so that a changed help cannot empty the table
  };
  const Tool tools[] = {
      {TICKHOST_BINARY, "info", 4},  {TICKHOST_BINARY, "render", 16}, {TICKHOST_BINARY, "play", 12},
      {TICKHOST_BINARY, "plot", 13}, {TICKHOST_BINARY, "about", 1},   {TICKHOST_BINARY, "validate", 1},
      {WAVETABLES_BINARY, "", 6},
  };
  for (const Tool& tool : tools) {
    const std::vector<std::string> options = ValueOptions(RunBinary(tool.binary, tool.command + " --help").out);
    EXPECT_GE(options.size(), tool.atLeast) << tool.binary << " " << tool.command;
    for (const std::string& option : options) {
      SCOPED_TRACE(tool.binary + " " + tool.command + " " + option);
      const bool positional = option.front() != '-';
      const Outcome refused = RunBinary(tool.binary, tool.command + " " + (positional ? "" : option) + " ''");
      EXPECT_EQ(refused.code, 2);
      EXPECT_EQ(refused.err.rfind(option + ": ", 0), 0u) << refused.err;
    }
  }
  // Nothing rendered or drawn: `render ""` once replaced ./demo.wav with the demo song.
  EXPECT_TRUE(Files().empty());
}

TEST_F(TickhostInputs, PrintsFileNamesAsItPrintsSongTextWithoutTheirControlBytes) {
  // A name that would turn the terminal red, and what a message shows of it.
  const std::string red = "\x1b[31m";
  const std::string shown = "\\x1b[31m";
  const std::string note = "tracks 1\npattern A 1\n.. .. .. .. .. .. .. | A-6 .. .. ... ..\norder A\n";
  WriteFile(Path(red + "note.song"), "tickhost-song 1\n" + note);
  WriteFile(Path(red + "bad.song"), "tickhost-song 1\ntracks 1\nwrong\n");
  WriteFile(Path(red + "seven.scl"), "Seven\n7\n200.0\n400.0\n500.0\n700.0\n900.0\n1100.0\n2/1\n");
  WriteFile(Path(red + "tuned.song"), "tickhost-song 1\ntuning " + red + "none.scl\n" + note);
  WriteFile(Path(red + "a.mid"), ReadFile(kMidi));
  struct Case {
    std::string binary;
    std::string arguments;
    std::string expected;  // a part of what it prints
  };
  const Case cases[] = {
      {TICKHOST_BINARY, "render " + Quoted(red + "none.song"),
       "tickhost: cannot read song " + shown + "none.song: No such file or directory\n"},
      {TICKHOST_BINARY, "render " + Quoted(red + "bad.song"), shown + "bad.song:3:1: "},
      {TICKHOST_BINARY, "render " + Quoted(red + "note.song") + " --tuning " + Quoted(red + "seven.scl"),
       shown + "seven.scl:2: expected a scale of 12 notes"},
      {TICKHOST_BINARY, "render " + Quoted(red + "tuned.song"),
       shown + "tuned.song:2:8: cannot read " + shown + "none.scl: No such file or directory\n"},
      {TICKHOST_BINARY, "render " + Quoted(red + "note.song") + " -o " + Quoted(red + "out.wav") + " --tail 0",
       shown + "out.wav: "},
      {TICKHOST_BINARY, "info " + Quoted(red + "a.mid"), shown + "a.mid: Standard MIDI File"},
      {TICKHOST_BINARY, "info " + Quoted(red + "note.song"),
       "tickhost: " + shown + "note.song: not a MIDI file; info shows"},
      {TICKHOST_BINARY, "info --tuning " + Quoted(red + "seven.scl"), shown + "seven.scl:2: "},
      {TICKHOST_BINARY, "render a.song " + Quoted(red + "b.song"), "was not expected: " + shown + "b.song\n"},
      {TICKHOST_BINARY, "render -m " + Quoted(red + "none.so"), shown + "none.so"},
      {WAVETABLES_BINARY, "-o " + Quoted(red + "none/out.wav"), "morvenda-wavetables: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = RunBinary(c.binary, c.arguments);
    const std::string printed = run.out + run.err;
    EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
    EXPECT_NE(printed.find(c.expected), std::string::npos) << printed;
  }
}

// A name's extension says what a file is in any case, as file managers and other players take it.
TEST_F(TickhostInputs, TakesExtensionsInAnyCase) {
  struct Case {
    const char* arguments;
    const char* written;
    int format;  // libsndfile's major format of the file written
  };
  const Case cases[] = {
      {"-o OUT.WAV", "OUT.WAV", SF_FORMAT_WAV},
      {"-o Out.Wav", "Out.Wav", SF_FORMAT_WAV},
      {"-o OUT.FLAC", "OUT.FLAC", SF_FORMAT_FLAC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = Run("render " + Quoted(kSong) + " " + c.arguments + " " + kQuickRender);
    EXPECT_EQ(run.code, 0) << run.err;
    SF_INFO info;
    EXPECT_FALSE(ReadSamples(Path(c.written), &info).empty());
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.format);
  }
  // A file that is not one is told as what its name says, a MIDI file here.
  WriteFile(Path("broken.MIDI"), "not MIDI");
  const Outcome midi = Run("render broken.MIDI");
  EXPECT_EQ(midi.code, 2);
  EXPECT_EQ(midi.err.rfind("tickhost: broken.MIDI: byte 0: ", 0), 0u) << midi.err;
}

}  // namespace
