// Where tickhost's output goes: regular files replaced whole and keeping their permissions, links
// followed, FIFOs and character devices written straight through, standard output and its write
// errors, the stop signals, and the WAV files too large for WAV.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/other_user.h"
#include "tests/tickhost_cli.h"
#include "tickhost/audio_writer.h"

namespace {

// Short and always the same: one tick of a note, no release tail.
const char* const kTick =
    "tickhost-song 1\ntracks 1\npattern A 1\n00 80 80 20 00 30 00 | A-4 80 .. ... ..\norder A\n";
// Days long at 192000 Hz: a held note in 1024 ticks of a minute each.
const char* const kEndless =
    "tickhost-song 1\ntempo 1 1\ntracks 1\npattern A 1024\n"
    "00 80 80 20 00 80 00 | A-4 80 .. ... ..\norder A\n";

// Uses lstat, so a symbolic link reports its own type instead of its target's. The zeroed status
// means that a path lstat cannot read normally gives mode 0, which matches no S_IS* test.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode;
}

class TickhostOutput : public TickhostCli {
 protected:
  // A failed ASSERT here keeps the test body from running, and the check for emptiness keeps later
  // comparisons from passing on two empty strings.
  void SetUp() override {
    TickhostCli::SetUp();
    WriteFile(Path("tick.song"), kTick);
    ASSERT_EQ(Run("render tick.song -q -o reference.raw").code, 0);
    reference_ = ReadFile(Path("reference.raw"));
    ASSERT_FALSE(reference_.empty());
    // Later tests compare the folder's exact listing, so only tick.song may remain.
    fs::remove(Path("reference.raw"));
  }

  std::string reference_;  // the raw samples of tick.song
};

TEST_F(TickhostOutput, ReplacesARegularFileAndKeepsItsPermissions) {
  struct Existing {
    const char* name;
    mode_t mode;  // 0: no file yet
  };
  // The mask can only be read by setting another one, so the second call puts it back at once.
  // With a mask of 022, a new file is expected to have 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  const Existing cases[] = {{"private.raw", 0600}, {"shared.raw", 0664}, {"new.raw", 0}};
  for (const Existing& existing : cases) {
    SCOPED_TRACE(existing.name);
    if (existing.mode != 0) {
      WriteFile(Path(existing.name), "old");
      // Set after the file exists, because creation is subject to the mask: under 022 a requested
      // 0664 would come out as 0644.
      fs::permissions(Path(existing.name), static_cast<fs::perms>(existing.mode));
    }
    const Outcome run = Run(std::string("render tick.song -q -o ") + existing.name);
    ASSERT_EQ(run.code, 0) << run.err;
    // Compared inside EXPECT_TRUE so that a mismatch does not print the binary samples.
    EXPECT_TRUE(ReadFile(Path(existing.name)) == reference_);
    EXPECT_TRUE(S_ISREG(ModeOf(Path(existing.name))));
    EXPECT_EQ(ModeOf(Path(existing.name)) & 07777, existing.mode != 0 ? existing.mode : 0666 & ~mask);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"new.raw", "private.raw", "shared.raw", "tick.song"}));
}

TEST_F(TickhostOutput, ReplacesTheTargetOfASymbolicLink) {
  fs::create_directory(Path("real"));
  WriteFile(Path("real/kept.raw"), "old");
  fs::permissions(Path("real/kept.raw"), static_cast<fs::perms>(0600));
  // A relative target is resolved from the link's own folder. chain.raw thus leads through
  // link.raw to real/kept.raw, while dangling.raw names a file that the render has to create.
  fs::create_symlink("real/kept.raw", Path("link.raw"));
  fs::create_symlink("link.raw", Path("chain.raw"));
  fs::create_symlink("real/new.raw", Path("dangling.raw"));
  for (const char* link : {"link.raw", "chain.raw", "dangling.raw"}) {
    SCOPED_TRACE(link);
    const Outcome run = Run(std::string("render tick.song -q -o ") + link);
    ASSERT_EQ(run.code, 0) << run.err;
    // Had the render replaced the link itself, a regular file would be found here.
    EXPECT_TRUE(S_ISLNK(ModeOf(Path(link))));
  }
  EXPECT_TRUE(ReadFile(Path("real/kept.raw")) == reference_);
  EXPECT_EQ(ModeOf(Path("real/kept.raw")) & 07777, 0600u);
  EXPECT_TRUE(ReadFile(Path("real/new.raw")) == reference_);
  EXPECT_EQ(Files(), (std::vector<std::string>{"chain.raw", "dangling.raw", "link.raw", "real", "tick.song"}));
  // The top folder's listing shows real only as one name, so its contents are read separately. The
  // iterator gives hidden entries too, in no fixed order, hence the sort.
  std::vector<std::string> real;
  for (const auto& entry : fs::directory_iterator(Path("real"))) real.push_back(entry.path().filename().string());
  std::sort(real.begin(), real.end());
  EXPECT_EQ(real, (std::vector<std::string>{"kept.raw", "new.raw"})) << "no temporary file left";
}

TEST_F(TickhostOutput, WritesIntoAFifoForItsReader) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  // Raw samples as they come; a WAV file spooled first, since its header is finished last.
  struct Stream {
    const char* arguments;
    const char* sameAs;  // a file render of the same
  };
  const Stream cases[] = {{"-t raw", nullptr}, {"-t wav", "tick.wav"}, {"-t flac", "tick.flac"}};
  for (const Stream& stream : cases) {
    SCOPED_TRACE(stream.arguments);
    std::string received;
    // The reader has to run beside the render: opening a FIFO normally blocks until the other end
    // is opened too. ReadFile gets its end of file when the last writer closes the pipe.
    std::thread reader([&] { received = ReadFile(Path("pipe")); });
    const Outcome run = Run(std::string("render tick.song -q -o pipe ") + stream.arguments);
    // Joined before the ASSERT below, which returns from the test on failure: destroying a thread
    // that is still joinable ends the whole process. The join also makes received complete before
    // it is compared.
    reader.join();
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(S_ISFIFO(ModeOf(Path("pipe"))));
    if (stream.sameAs == nullptr) {
      EXPECT_TRUE(received == reference_) << received.size() << " bytes";
    } else {
      ASSERT_EQ(Run(std::string("render tick.song -q -o ") + stream.sameAs).code, 0);
      EXPECT_TRUE(received == ReadFile(Path(stream.sameAs))) << received.size() << " bytes";
    }
  }
}

TEST_F(TickhostOutput, WritesIntoACharacterDeviceAndLeavesIt) {
  // A null device of our own where the system lets us make one; else the system's, which an
  // unprivileged tickhost could not replace even if it tried.
  const fs::path own = Path("null");
  // Major 1, minor 3 is the null device on Linux. Making one takes privileges, and without them
  // mknod fails and the system's device is used.
  const fs::path device = mknod(own.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? own : fs::path("/dev/null");
  for (const char* type : {"raw", "wav"}) {
    SCOPED_TRACE(type);
    const Outcome run = Run("render tick.song -q -t " + std::string(type) + " -o " + Quoted(device.string()));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(S_ISCHR(ModeOf(device)));
    // A null device reads as empty whatever was written to it; a regular file put in its place
    // would give the samples back.
    EXPECT_EQ(ReadFile(device), "");
  }
  EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
}

TEST_F(TickhostOutput, RefusesAnyOtherKindOfFile) {
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = Path("socket.raw").string();
  // sun_path is a small fixed array and strcpy checks no bounds. Strictly less leaves room for the
  // terminating zero.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  // Binding is what creates the socket file; nothing needs to listen on it.
  ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const Outcome run = Run("render tick.song -q -o socket.raw");
  // Closing the descriptor does not remove the file, so its type can still be checked below.
  close(server);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err,
            "tickhost: cannot write socket.raw: only a regular file, a FIFO or a character device is written\n");
  EXPECT_TRUE(S_ISSOCK(ModeOf(Path("socket.raw"))));
}

TEST_F(TickhostOutput, FailsWhenStandardOutputCannotBeWritten) {
  struct Failing {
    const char* arguments;
    const char* redirection;
  };
  // /dev/full opens normally but fails each write with "no space left", whereas >&- starts the
  // program with descriptor 1 closed, a number that the next file it opens could be given.
  const Failing cases[] = {
      {"info", ">/dev/full"},
      {"info", ">&-"},
      {"validate", ">/dev/full"},
      {"--help", ">/dev/full"},
      {"render tick.song -q -o -", ">/dev/full"},
      {"render tick.song -q -o -", ">&-"},
      {"render tick.song -q -o - -t flac", ">&-"},
  };
  for (const Failing& failing : cases) {
    SCOPED_TRACE(std::string(failing.arguments) + " " + failing.redirection);
    const Outcome run = RunSendingOutput(failing.arguments, failing.redirection);
    EXPECT_EQ(run.code, 1);
    // rfind with position 0 can match only at the start, so this tests the prefix; the reason that
    // follows it may vary.
    EXPECT_EQ(run.err.rfind("tickhost: cannot write", 0), 0u) << run.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"tick.song"}));
  }
}

// tickhost started without a shell, so that its own exit status is seen.
class Child {
 public:
  // argv borrows the strings of arguments, which only have to live until posix_spawn returns. The
  // first must be a path, since posix_spawn does not search PATH.
  explicit Child(const std::vector<std::string>& arguments, const fs::path& errors) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncated at each start, so a test that starts several children in turn reads only the
    // latest one's messages.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn returns an error number on failure and may leave the pid unspecified, so it is
    // reset for Started() and the destructor.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Ends and reaps a child that is still running when a failed ASSERT leaves the test early; the
  // endless render would otherwise go on writing.
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  bool Started() const { return pid_ > 0; }
  void Signal(int signal) const { kill(pid_, signal); }
  // Gives -1 for a child killed by a signal, which a shell would report as 128 plus the number,
  // just like a real exit with that status. Clearing pid_ keeps the destructor from signalling a
  // number the system may have reused.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// The render's hidden temporary file once it holds at least `bytes`; empty if none came (the
// wait is bounded so that a broken build fails instead of hanging).
fs::path AwaitTemporary(const fs::path& folder, const std::string& name, uintmax_t bytes) {
  // 20000 pauses of at least 1 ms each: the wait gives up after 20 seconds or somewhat more.
  for (int attempt = 0; attempt < 20000; ++attempt) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string file = entry.path().filename().string();
      std::error_code failed;
      // For kept.wav the name must begin with ".kept.wav.". If the file vanishes after being
      // listed, file_size returns the largest uintmax_t, which would pass the size test, so failed
      // is checked after it.
      if (file.rfind("." + name + ".", 0) == 0 && fs::file_size(entry.path(), failed) >= bytes && !failed) {
        return entry.path();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

// Full paths, because Child starts the program in the test's own working directory.
std::vector<std::string> EndlessRender(const fs::path& folder, const char* output) {
  return {TICKHOST_BINARY, "render", (folder / "endless.song").string(), "-q",     "--rate",
          "192000",        "-o",     (folder / output).string(),         "--tail", "600"};
}

TEST_F(TickhostOutput, AStopSignalRemovesTheUnfinishedFileAndExitsWith128PlusItsNumber) {
  WriteFile(Path("endless.song"), kEndless);
  WriteFile(Path("kept.wav"), "precious");
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    Child render(EndlessRender(folder_, "kept.wav"), Path("errors.txt"));
    ASSERT_TRUE(render.Started());
    // Signalling only once data is in the temporary file ensures that there is something to
    // remove.
    ASSERT_FALSE(AwaitTemporary(folder_, "kept.wav", 1).empty()) << ReadFile(Path("errors.txt"));
    render.Signal(signal);
    // SIGHUP gives 129, SIGINT 130 and SIGTERM 143.
    EXPECT_EQ(render.Wait(), 128 + signal);
    EXPECT_EQ(ReadFile(Path("errors.txt")).rfind("tickhost: stopped by ", 0), 0u) << ReadFile(Path("errors.txt"));
    EXPECT_EQ(ReadFile(Path("kept.wav")), "precious");
    EXPECT_EQ(Files(), (std::vector<std::string>{"endless.song", "errors.txt", "kept.wav", "tick.song"}));
  }
}

TEST_F(TickhostOutput, AWavFileThatMayOutgrowWavIsRf64) {
  WriteFile(Path("endless.song"), kEndless);
  Child render(EndlessRender(folder_, "long.wav"), Path("errors.txt"));
  ASSERT_TRUE(render.Started());
  // Well past the header, so that libsndfile has finished writing it, even in a slow build.
  const fs::path temporary = AwaitTemporary(folder_, "long.wav", 65536);
  ASSERT_FALSE(temporary.empty()) << ReadFile(Path("errors.txt"));
  // The RF64 writer reserves a JUNK chunk for the 64-bit sizes, which becomes the ds64 chunk when
  // the file is finished past 4 GiB (and stays JUNK in a file that ends up fitting WAV after all).
  EXPECT_EQ(ReadFile(temporary).substr(8, 8), "WAVEJUNK");
  render.Signal(SIGTERM);
  EXPECT_EQ(render.Wait(), 128 + SIGTERM);
}

TEST(AudioFormat, IsRf64OnlyWhenTheDataMayPassTheWavLimit) {
  struct Choice {
    Container container;
    SampleFormat format;
    int64_t maxSamples;
    int expected;
  };
  // Each WAV format is tried on both sides of its limit: limit / 3 samples of 3 bytes, rounded
  // down, still fit, and one more passes it. FLAC and raw stay as they are even at 2^34 samples.
  const Choice cases[] = {
      {Container::kWav, SampleFormat::kFloat, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {Container::kWav, SampleFormat::kFloat, kWavDataLimit / 4, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {Container::kWav, SampleFormat::kFloat, kWavDataLimit / 4 + 1, SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
      {Container::kWav, SampleFormat::kPcm24, kWavDataLimit / 3, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {Container::kWav, SampleFormat::kPcm24, kWavDataLimit / 3 + 1, SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
      {Container::kWav, SampleFormat::kPcm16, kWavDataLimit / 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {Container::kWav, SampleFormat::kPcm16, kWavDataLimit / 2 + 1, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {Container::kFlac, SampleFormat::kPcm24, int64_t{1} << 34, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {Container::kRaw, SampleFormat::kFloat, int64_t{1} << 34,
       SF_FORMAT_RAW | SF_ENDIAN_LITTLE | SF_FORMAT_FLOAT},
  };
  // The size field of a WAV file has 32 bits and also counts header bytes, so the data limit must
  // stay below its maximum.
  static_assert(kWavDataLimit < 0xffffffffLL - 80, "room for the header of a float WAV file");
  for (const Choice& choice : cases) {
    SCOPED_TRACE(choice.maxSamples);
    AudioDestination destination;
    destination.container = choice.container;
    destination.format = choice.format;
    destination.maxSamples = choice.maxSamples;
    EXPECT_EQ(SndfileFormat(destination), choice.expected);
  }
}

// A render that fits is the plain WAV file libsndfile writes from the same samples, byte for byte.
TEST_F(TickhostOutput, ASmallWavFileIsPlainWav) {
  ASSERT_EQ(Run("render tick.song -q -o tick.wav").code, 0);
  SF_INFO info;
  const std::vector<float> samples = ReadSamples(Path("tick.wav"), &info);
  ASSERT_FALSE(samples.empty());
  SF_INFO plain{};
  plain.samplerate = info.samplerate;
  plain.channels = 1;
  plain.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(Path("plain.wav").c_str(), SFM_WRITE, &plain);
  ASSERT_NE(file, nullptr);
  // libsndfile by default adds a PEAK chunk to float WAV files, and that chunk holds a time stamp,
  // so two files would differ. It has to be turned off before the first samples are written.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  // Closing completes the header, so the file can be compared only after this.
  sf_close(file);
  const std::string written = ReadFile(Path("tick.wav"));
  // The size bytes are copied from the file itself, so only the markers around them are tested
  // here.
  EXPECT_EQ(written.substr(0, 16), std::string("RIFF", 4) + written.substr(4, 4) + "WAVEfmt ");
  EXPECT_TRUE(written == ReadFile(Path("plain.wav")));
}

// The command run with a limit on the size of the files it writes and SIGXFSZ ignored, so that a
// write past the limit fails (EFBIG) as one on a full disk does (ENOSPC), at the same byte every time.
std::string FileSizeLimited(const std::string& binary, const std::string& arguments) {
  return "-c \"ulimit -f 8; trap '' XFSZ; exec " + Quoted(binary) + " " + arguments + "\"";
}

// A write that fails (a full disk, a file size limit) leaves an existing output as it was and no
// temporary file, and the message is the system's reason.
TEST_F(TickhostOutput, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  ASSERT_GT(reference_.size(), 8u * 1024) << "larger than the limit in any shell's unit";
  WriteFile(Path("kept.wav"), "old");
  fs::create_symlink("/dev/full", Path("full.raw"));  // every write fails with ENOSPC
  fs::create_symlink("/dev/full", Path("full.wav"));  // spooled, then copied
  struct Failing {
    const char* output;
    bool limited;
    const char* message;
  };
  const Failing cases[] = {
      {"kept.wav", true, "tickhost: cannot write kept.wav: File too large\n"},
      {"full.raw", false, "tickhost: cannot write full.raw: No space left on device\n"},
      {"full.wav", false, "tickhost: cannot write full.wav: No space left on device\n"},
  };
  for (const Failing& failing : cases) {
    SCOPED_TRACE(failing.output);
    const std::string render = std::string("render tick.song -q -o ") + failing.output;
    const Outcome run =
        failing.limited ? RunBinary("/bin/sh", FileSizeLimited(TICKHOST_BINARY, render)) : Run(render);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, failing.message);
    EXPECT_EQ(ReadFile(Path("kept.wav")), "old");
    EXPECT_EQ(Files(), (std::vector<std::string>{"full.raw", "full.wav", "kept.wav", "tick.song"}));
  }
}

// A file its user may not write is refused before any rendering, as shell redirection refuses it:
// root may write it (and it keeps its mode), anyone else is told "Permission denied". Root, who
// runs CI, runs it as an unprivileged user too, so that the refusal is seen there as well.
TEST_F(TickhostOutput, RefusesAnOutputItsUserMayNotWriteAsTheShellDoes) {
  struct Protected {
    const char* arguments;
    const char* file;  // mode 444, the user's own
  };
  const Protected cases[] = {
      {"-o protected.raw", "protected.raw"},
      {"-o out.raw --plot protected.png", "protected.png"},
  };
  OtherUser other;
  bool refusalSeen = false;
  for (const OtherUser* user : UsersToRunAs(&other, TICKHOST_BINARY, folder_.string())) {
    SCOPED_TRACE(user == nullptr ? "as the test's user" : "as an unprivileged user");
    const auto shell = [&](const std::string& command) { return RunShellAs(user, folder_.string(), command); };
    for (const Protected& c : cases) {
      SCOPED_TRACE(c.arguments);
      fs::remove(Path("out.raw"));
      WriteFile(Path(c.file), "old");
      fs::permissions(Path(c.file), static_cast<fs::perms>(0444));
      if (user != nullptr) {
        ASSERT_EQ(chown(Path(c.file).c_str(), user->uid, user->gid), 0);
      }
      // Opening to append writes nothing: the shell's verdict alone.
      const bool shellWrites = shell(std::string(": 2>/dev/null >>") + c.file) == 0;
      EXPECT_EQ(shellWrites, user == nullptr && geteuid() == 0);
      const int code = shell(Quoted(TICKHOST_BINARY) + " render tick.song -q " + c.arguments + " 2>stderr.txt");
      const std::string err = ReadFile(Path("stderr.txt"));
      fs::remove(Path("stderr.txt"));
      if (shellWrites) {
        EXPECT_EQ(code, 0) << err;
        EXPECT_NE(ReadFile(Path(c.file)), "old");
        EXPECT_EQ(ModeOf(Path(c.file)) & 07777, 0444u);
      } else {
        refusalSeen = true;
        EXPECT_EQ(code, 2);
        EXPECT_EQ(err, std::string("tickhost: cannot write ") + c.file + ": Permission denied\n");
        EXPECT_TRUE(ReadFile(Path(c.file)) == "old");
        EXPECT_FALSE(fs::exists(Path("out.raw"))) << "nothing rendered";
      }
      fs::remove(Path(c.file));
    }
  }
  if (!refusalSeen) GTEST_SKIP() << "root may write any file, and no unprivileged user could run tickhost here";
}

// Every output is checked before the render: a picture that cannot be written costs no rendering
// and leaves no audio behind.
TEST_F(TickhostOutput, ChecksEveryOutputBeforeRendering) {
  fs::create_directory(Path("taken.png"));
  struct BadOutput {
    const char* arguments;
    const char* message;
  };
  const BadOutput cases[] = {
      {"-o out.wav --plot missing/sheet.png",
       "tickhost: cannot write missing/sheet.png: the folder missing does not exist\n"},
      {"-o out.wav --plot taken.png", "tickhost: cannot write taken.png: it is a folder\n"},
      {"-o missing/out.wav --plot sheet.png",
       "tickhost: cannot write missing/out.wav: the folder missing does not exist\n"},
  };
  for (const BadOutput& bad : cases) {
    SCOPED_TRACE(bad.arguments);
    const Outcome run = Run(std::string("render tick.song ") + bad.arguments);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, bad.message);
    EXPECT_EQ(Files(), (std::vector<std::string>{"taken.png", "tick.song"}));
  }
}

}  // namespace
