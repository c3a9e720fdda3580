// `tickhost play` as a user runs it, through a JACK server with a recording client connected
// in place of a sound card: what it plays against what `render` writes, songs saved while it
// plays (--watch), and the ways it refuses to start. The tests that need a server are skipped
// when none runs; CI starts a dummy one (.ci/steps/52-play.sh).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/jack_recorder.h"
#include "tests/play_songs.h"
#include "tests/tickhost_cli.h"

namespace {

constexpr double kRecordSeconds = 30.0;
constexpr double kSoundWait = 10.0;  // seconds for play to start sounding
constexpr int kWatchRows = 64;       // two seconds at tempo 480 4
constexpr int kErrorRow = 40;        // where the bad edit writes a note that does not exist
constexpr int kRowsBeforeRow0 = 4;   // format, tempo, tracks and pattern lines

size_t FirstSound(const std::vector<float>& samples) {
  size_t k = 0;
  while (k < samples.size() && samples[k] == 0.0f) ++k;
  return k;
}

// The played samples from their first sound on equal the written ones from theirs, to the last
// written sample, and nothing sounds after it.
void ExpectPlayedAsWritten(const std::vector<float>& played, const std::vector<float>& written) {
  const size_t p = FirstSound(played);
  const size_t w = FirstSound(written);
  ASSERT_LT(w, written.size()) << "the render is silent";
  ASSERT_LT(p, played.size()) << "nothing was heard";
  const size_t length = written.size() - w;
  ASSERT_GE(played.size() - p, length) << "the recording stops early";
  for (size_t k = 0; k < length; ++k) {
    ASSERT_EQ(played[p + k], written[w + k]) << "first difference " << k << " samples after the first sound";
  }
  for (size_t k = p + length; k < played.size(); ++k) ASSERT_EQ(played[k], 0.0f) << "sound after the end";
}

// The song with a note name that does not exist in the row, which must hold the note.
std::string WithBadNote(std::string text, int row) {
  size_t at = 0;
  for (int line = 0; line < kRowsBeforeRow0 + row; ++line) at = text.find('\n', at) + 1;
  text.replace(text.find("C-5", at), 3, "H-5");
  return text;
}

// The MIDI options play and render both take, as a user would give them.
constexpr const char* kMidiOptions = " --polyphony 4 --legato --glide 30 --set Release=20 --gain -6";
constexpr int kMidiKey = 60;
constexpr int kOtherMidiKey = 67;

class PlayThroughJack : public TickhostCli {
 protected:
  void SetUp() override {
    TickhostCli::SetUp();
    std::string why;
    if (!recorder_.Open("tickhost-rec", &why)) GTEST_SKIP() << why;
  }

  std::string PlayArguments() const {
    return "play --backend jack --device " + Quoted(recorder_.Name()) + " --tail 5";
  }

  // What `render` writes for the song at the server's rate, read back from its float WAV file.
  std::vector<float> Rendered(const std::string& text, const std::string& tail = "5") {
    WriteFile(Path("expected.song"), text);
    const Outcome render =
        Run("render expected.song -o expected.wav --tail " + tail + " --rate " + std::to_string(recorder_.Rate()));
    EXPECT_EQ(render.code, 0) << render.err;
    SF_INFO info;
    return ReadSamples(Path("expected.wav"), &info);
  }

  // What `render FILE.mid` writes with kMidiOptions.
  std::vector<float> RenderedMidi(const std::string& bytes) {
    WriteFile(Path("expected.mid"), bytes);
    const Outcome render = Run("render expected.mid -o expected.wav --tail 5 --rate " +
                               std::to_string(recorder_.Rate()) + kMidiOptions);
    EXPECT_EQ(render.code, 0) << render.err;
    SF_INFO info;
    return ReadSamples(Path("expected.wav"), &info);
  }

  // `tickhost play --backend jack --device RECORDER ARGUMENTS...` in the folder on a terminal of
  // its own, whose descriptor goes to terminal.
  pid_t PlayOnTerminal(const std::vector<std::string>& arguments, int* terminal) {
    std::vector<std::string> words = {"tickhost", "play", "--backend", "jack", "--device", recorder_.Name()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Made before the fork: the child of a process with threads must not allocate.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = forkpty(terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
      const rlimit noCore{0, 0};  // the tests end some plays with a crash's signal
      setrlimit(RLIMIT_CORE, &noCore);
      if (chdir(folder_.c_str()) != 0) _exit(127);
      execv(TICKHOST_BINARY, argv.data());
      _exit(127);
    }
    return child;
  }

  std::vector<float> Recorded() {
    // The last period reaches the recorder in the cycle that delivers it; one more to be sure.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return recorder_.Samples();
  }

  JackRecorder recorder_{kRecordSeconds};
};

TEST_F(PlayThroughJack, DeliversWhatRenderWritesWithoutUnderruns) {
  const std::string song = TestSongText(0x00, "C-5", 48);
  WriteFile(Path("song.song"), song);
  const Outcome play = Run(PlayArguments() + " song.song </dev/null");
  ASSERT_EQ(play.code, 0) << play.err;
  // Off a terminal: one summary line.
  EXPECT_EQ(std::count(play.err.begin(), play.err.end(), '\n'), 1) << play.err;
  EXPECT_NE(play.err.find("song.song: played"), std::string::npos) << play.err;
  EXPECT_NE(play.err.find(", 0 underruns"), std::string::npos) << play.err;
  ExpectPlayedAsWritten(Recorded(), Rendered(song));
}

// A tail shorter than a sample: the song ends at its last row, the cut said as render says it.
TEST_F(PlayThroughJack, EndsAtTheLastRowWhenTheTailIsShorterThanASample) {
  const std::string song = TestSongText(0x00, "C-5", 16);
  WriteFile(Path("song.song"), song);
  const Outcome play =
      Run("play --backend jack --device " + Quoted(recorder_.Name()) + " --tail 0 song.song </dev/null");
  ASSERT_EQ(play.code, 0) << play.err;
  EXPECT_NE(play.err.find("song.song: played 0:00.5"), std::string::npos) << play.err;
  EXPECT_NE(play.err.find("note: the release tail was cut at the 0 s limit (--tail)"), std::string::npos)
      << play.err;
  ExpectPlayedAsWritten(Recorded(), Rendered(song, "0"));
}

enum class Save { kInPlace, kByRename, kWithAnError };

struct SaveCase {
  const char* what;
  Save save;
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.what; }

class PlayWatching : public PlayThroughJack, public testing::WithParamInterface<SaveCase> {
 protected:
  void SaveSong(Save save, const std::string& text) {
    if (save == Save::kByRename) {
      // As editors do: a new file beside the old one, renamed over it.
      WriteFile(Path(".song.song.swp"), text);
      fs::rename(Path(".song.song.swp"), Path("song.song"));
    } else {
      WriteFile(Path("song.song"), text);
    }
  }
};

TEST_P(PlayWatching, PlaysTheSavedSongFromTheNextRowOrKeepsTheOldOne) {
  const Save save = GetParam().save;
  const std::string before = TestSongText(0x00, "C-5", kWatchRows);
  std::string after = TestSongText(0x81, "G-5", kWatchRows);
  if (save == Save::kWithAnError) {
    after = WithBadNote(before, kErrorRow);
  }
  WriteFile(Path("song.song"), before);
  auto playing =
      std::async(std::launch::async, [&] { return Run(PlayArguments() + " --watch song.song </dev/null"); });
  ASSERT_TRUE(recorder_.WaitForSound(kSoundWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  SaveSong(save, after);
  const Outcome play = playing.get();
  ASSERT_EQ(play.code, 0) << play.err;
  // A buffer the server found unfilled would make the comparison below meaningless.
  ASSERT_NE(play.err.find(", 0 underruns"), std::string::npos) << play.err;
  const std::vector<float> played = Recorded();

  if (save == Save::kWithAnError) {
    const std::string place = "song.song:" + std::to_string(kRowsBeforeRow0 + kErrorRow + 1) + ":24: ";
    EXPECT_NE(play.err.find(place), std::string::npos) << play.err;
    EXPECT_NE(play.err.find("still playing the song as it was"), std::string::npos) << play.err;
    ExpectPlayedAsWritten(played, Rendered(before));
    return;
  }
  const std::string told = "song.song: read again; playing on from pattern 1 (p) row ";
  const size_t at = play.err.find(told);
  ASSERT_NE(at, std::string::npos) << play.err;
  const int from = std::atoi(play.err.c_str() + at + told.size());
  EXPECT_GT(from, 0);
  EXPECT_LT(from, kWatchRows);
  ExpectPlayedAsWritten(played, Rendered(SplicedSongText(0x00, "C-5", 0x81, "G-5", from, kWatchRows)));
}

INSTANTIATE_TEST_SUITE_P(Saves, PlayWatching,
                         testing::Values(SaveCase{"InPlace", Save::kInPlace},
                                         SaveCase{"ByRename", Save::kByRename},
                                         SaveCase{"WithAnError", Save::kWithAnError}),
                         [](const testing::TestParamInfo<SaveCase>& info) { return info.param.what; });

struct RefusalCase {
  std::string arguments;
  std::string message;
};

TEST_F(PlayThroughJack, RefusesWhatItCannotPlayWithExitTwo) {
  WriteFile(Path("song.song"), TestSongText(0x00, "C-5", 4));
  const std::string rate = std::to_string(recorder_.Rate() == 44100 ? 48000 : 44100);
  const RefusalCase cases[] = {
      {"--backend jack --device no-such-client song.song", "JACK: no device \"no-such-client\""},
      {"--backend jack --rate " + rate + " song.song", "Hz; leave out --rate"},
      {"--backend jack --start 9 song.song", "--start 9: no pattern named \"9\""},
      {"--watch", "--watch needs a song file"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome play = Run("play " + c.arguments + " </dev/null");
    EXPECT_EQ(play.code, 2);
    EXPECT_NE(play.err.find(c.message), std::string::npos) << play.err;
  }
}

TEST_F(PlayThroughJack, ListsTheServersClientsAsDevices) {
  const Outcome list = Run("play --list-devices --backend jack");
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("jack"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(recorder_.Name() + "  (1 channel, " + std::to_string(recorder_.Rate()) + " Hz)"),
            std::string::npos)
      << list.out;
}

// The terminal is back to lines and echo.
void ExpectTerminalRestored(int terminal) {
  termios settings{};
  ASSERT_EQ(tcgetattr(terminal, &settings), 0);
  EXPECT_NE(settings.c_lflag & ICANON, 0u);
  EXPECT_NE(settings.c_lflag & ECHO, 0u);
}

// Reads what the terminal shows until text appears (at from or after); false after limit seconds.
bool ReadUntil(int terminal, const std::string& text, std::string* shown, double limit = kSoundWait,
               size_t from = 0) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  while (shown->find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char bytes[256];
    const ssize_t got = read(terminal, bytes, sizeof(bytes));
    if (got <= 0) return false;
    shown->append(bytes, static_cast<size_t>(got));
  }
  return true;
}

struct EndingCase {
  const char* key;
  int code;
  const char* summary;
};

TEST_F(PlayThroughJack, OnATerminalShowsThePlaceTakesKeysAndRestoresTheTerminal) {
  std::string song = TestSongText(0x00, "C-5", kWatchRows);
  song.replace(song.find("order p"), 7, "order p p");
  WriteFile(Path("song.song"), song);
  const EndingCase endings[] = {{"q", 0, "song.song: stopped after"}, {"\x03", 130, "song.song: stopped after"}};
  for (const EndingCase& ending : endings) {
    SCOPED_TRACE(testing::Message() << "ending with " << int(ending.key[0]));
    int terminal = -1;
    const pid_t child = PlayOnTerminal({"--tail", "1", "song.song"}, &terminal);
    ASSERT_GE(child, 0);
    std::string shown;
    EXPECT_TRUE(ReadUntil(terminal, "pattern 1/2 p  row ", &shown)) << shown;
    ASSERT_EQ(write(terminal, " ", 1), 1);
    EXPECT_TRUE(ReadUntil(terminal, "dB  paused", &shown)) << shown;
    ASSERT_EQ(write(terminal, " \x1b[C", 4), 4);  // on again, and to the next pattern
    EXPECT_TRUE(ReadUntil(terminal, "pattern 2/2 p  row ", &shown)) << shown;
    // Beside the length, the place in the song: past the first pattern's two seconds, however
    // little was played before the jump.
    const size_t line = shown.find("pattern 2/2 p  row ");
    ASSERT_TRUE(ReadUntil(terminal, " / 0:04.0", &shown, kSoundWait, line)) << shown;
    const std::string place = shown.substr(line, shown.find(" / 0:04.0", line) - line);
    EXPECT_NE(place.find("  0:02."), std::string::npos) << place;
    ASSERT_EQ(write(terminal, ending.key, 1), 1);
    EXPECT_TRUE(ReadUntil(terminal, ending.summary, &shown)) << shown;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ending.code);
    ExpectTerminalRestored(terminal);
    close(terminal);
  }
}

struct ExitCase {
  const char* what;
  const char* key;  // typed, else the signal is sent
  int signal;       // that ends it; 0: it ends by itself with exit 0
};

TEST_F(PlayThroughJack, OnATerminalRestoresTheTerminalHoweverItEnds) {
  WriteFile(Path("song.song"), TestSongText(0x00, "C-5", 16));
  const ExitCase cases[] = {
      {"at the end of a song with no tail", nullptr, 0},
      {"by Ctrl-\\", "\x1c", SIGQUIT},
      {"by a crash", nullptr, SIGSEGV},
      {"by an abort", nullptr, SIGABRT},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.what);
    int terminal = -1;
    const pid_t child = PlayOnTerminal(c.signal == 0 ? std::vector<std::string>{"--tail", "0", "song.song"}
                                                     : std::vector<std::string>{"--loop", "song.song"},
                                       &terminal);
    ASSERT_GE(child, 0);
    std::string shown;
    EXPECT_TRUE(ReadUntil(terminal, "pattern 1/1 p  row ", &shown)) << shown;
    if (c.key != nullptr) {
      ASSERT_EQ(write(terminal, c.key, 1), 1);
    } else if (c.signal != 0) {
      kill(child, c.signal);
    }
    if (c.signal == 0) {
      EXPECT_TRUE(ReadUntil(terminal, "cut at the 0 s limit", &shown)) << shown;
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
    ExpectTerminalRestored(terminal);
    close(terminal);
  }
}

// A MIDI file plays as `render FILE.mid` writes it.
using PlayMidiThroughJack = PlayThroughJack;

TEST_F(PlayMidiThroughJack, DeliversWhatRenderWritesWithoutUnderruns) {
  const std::string bytes = TestMidiBytes(kMidiKey);
  WriteFile(Path("take.mid"), bytes);
  const Outcome play = Run(PlayArguments() + kMidiOptions + " take.mid </dev/null");
  ASSERT_EQ(play.code, 0) << play.err;
  EXPECT_EQ(std::count(play.err.begin(), play.err.end(), '\n'), 1) << play.err;
  EXPECT_NE(play.err.find("take.mid: played"), std::string::npos) << play.err;
  EXPECT_NE(play.err.find(", 0 underruns"), std::string::npos) << play.err;
  ExpectPlayedAsWritten(Recorded(), RenderedMidi(bytes));
}

// The last second of sound of the recording is the last second of the render: after a file read
// again, the new file plays on in time to its end.
void ExpectEndsAsWritten(const std::vector<float>& played, const std::vector<float>& written, size_t count) {
  size_t p = played.size();
  while (p > 0 && played[p - 1] == 0.0f) --p;
  size_t w = written.size();
  while (w > 0 && written[w - 1] == 0.0f) --w;
  ASSERT_GE(p, count);
  ASSERT_GE(w, count);
  for (size_t k = 1; k <= count; ++k) {
    ASSERT_EQ(played[p - k], written[w - k]) << "first difference " << k << " samples before the end";
  }
}

TEST_P(PlayWatching, PlaysTheSavedMidiFileFromTheSameTimeOrKeepsTheOldOne) {
  const Save save = GetParam().save;
  const std::string before = TestMidiBytes(kMidiKey);
  const std::string after = save == Save::kWithAnError ? before.substr(0, before.size() - 9)  // cut short
                                                       : TestMidiBytes(kOtherMidiKey);
  WriteFile(Path("take.mid"), before);
  auto playing = std::async(std::launch::async,
                            [&] { return Run(PlayArguments() + kMidiOptions + " --watch take.mid </dev/null"); });
  ASSERT_TRUE(recorder_.WaitForSound(kSoundWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  if (save == Save::kByRename) {
    WriteFile(Path(".take.mid.swp"), after);
    fs::rename(Path(".take.mid.swp"), Path("take.mid"));
  } else {
    WriteFile(Path("take.mid"), after);
  }
  const Outcome play = playing.get();
  ASSERT_EQ(play.code, 0) << play.err;
  ASSERT_NE(play.err.find(", 0 underruns"), std::string::npos) << play.err;
  const std::vector<float> played = Recorded();
  if (save == Save::kWithAnError) {
    EXPECT_NE(play.err.find("take.mid: byte "), std::string::npos) << play.err;
    EXPECT_NE(play.err.find("still playing the file as it was"), std::string::npos) << play.err;
    ExpectPlayedAsWritten(played, RenderedMidi(before));
    return;
  }
  EXPECT_NE(play.err.find("take.mid: read again; playing on from 0:0"), std::string::npos) << play.err;
  ExpectEndsAsWritten(played, RenderedMidi(after), static_cast<size_t>(recorder_.Rate()));
}

TEST_F(PlayMidiThroughJack, RefusesWhatItCannotPlayWithExitTwo) {
  WriteFile(Path("take.mid"), TestMidiBytes(kMidiKey));
  WriteFile(Path("song.song"), TestSongText(0x00, "C-5", 4));
  const RefusalCase cases[] = {
      {"--backend jack --start 9 take.mid", "--start 9: expected seconds from 0 to 2.2"},
      {"--backend jack --start 1:00 take.mid", "--start 1:00: expected seconds"},
      {"--backend jack take.mid --set Decay=100", "--set \"Decay=100\": expected a hex byte (00 to FF)"},
      {"--backend jack --channels 0 take.mid", "--channels: expected channels from 1 to 16"},
      {"--backend jack --polyphony 4 song.song", "apply to MIDI files only"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome play = Run("play " + c.arguments + " </dev/null");
    EXPECT_EQ(play.code, 2);
    EXPECT_NE(play.err.find(c.message), std::string::npos) << play.err;
  }
}

TEST_F(PlayMidiThroughJack, OnATerminalShowsTheBeatAndTheTime) {
  WriteFile(Path("take.mid"), TestMidiBytes(kMidiKey));
  int terminal = -1;
  const pid_t child = PlayOnTerminal({"--loop", "take.mid"}, &terminal);
  ASSERT_GE(child, 0);
  std::string shown;
  EXPECT_TRUE(ReadUntil(terminal, " / 0:02.2  [", &shown)) << shown;
  EXPECT_TRUE(ReadUntil(terminal, "beat 2.", &shown)) << shown;
  ASSERT_EQ(write(terminal, "\x1b[C", 3), 3);  // ten seconds on, looping: still in the file
  ASSERT_EQ(write(terminal, "q", 1), 1);
  EXPECT_TRUE(ReadUntil(terminal, "take.mid: stopped after", &shown)) << shown;
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(terminal);
}

// Without a server or a device anywhere (the environment points JACK and PulseAudio at servers
// that do not exist and gives ALSA an empty configuration), nothing can play.
using PlayWithoutOutput = TickhostCli;

TEST_F(PlayWithoutOutput, ExitsTwoSayingWhatWasTried) {
  WriteFile(Path("empty.conf"), "");
  const std::string nowhere = "JACK_DEFAULT_SERVER=tickhost-none-" + std::to_string(getpid()) +
                              " JACK_NO_START_SERVER=1 PULSE_SERVER=unix:" + Path("no-pulse").string() +
                              " ALSA_CONFIG_PATH=" + Path("empty.conf").string();
  WriteFile(Path("song.song"), TestSongText(0x00, "C-5", 4));
  for (const char* arguments : {"play song.song", "play --list-devices"}) {
    SCOPED_TRACE(arguments);
    const Outcome play = RunWithEnvironment(nowhere, std::string(arguments) + " </dev/null");
    EXPECT_EQ(play.code, 2);
    for (const char* tried :
         {"JACK: no server running", "PulseAudio/PipeWire: no server running", "ALSA: no sound card found"}) {
      EXPECT_NE(play.err.find(tried), std::string::npos) << play.err;
    }
  }
}

// What is not a song or a MIDI file is refused by its name, before any sound server is asked.
TEST_F(PlayWithoutOutput, RefusesSoundAndPictureFilesSayingWhatItTakes) {
  const RefusalCase cases[] = {
      {"take.wav", "take.wav: play takes songs and MIDI files (.mid), not sound files"},
      {"take.FLAC", "take.FLAC: play takes songs and MIDI files (.mid), not sound files"},
      {"take.raw", "take.raw: play takes songs and MIDI files (.mid), not sound files"},
      {"take.png", "take.png: play takes songs and MIDI files (.mid), not picture files"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    WriteFile(Path(c.arguments), "RIFF\x24\0\0\0WAVEfmt ");
    const Outcome play = Run("play " + c.arguments + " </dev/null");
    EXPECT_EQ(play.code, 2);
    EXPECT_EQ(play.err, "tickhost: " + c.message + "\n");
  }
}

}  // namespace
