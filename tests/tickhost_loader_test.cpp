// Finding and opening a machine library, as every tickhost command does it: the missing entry
// point named, a bare file name taken from the current folder, and the places looked at when there
// is no such library.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "hostkit/machine_library.h"

namespace {

namespace fs = std::filesystem;

// A library built without one or both exports, and the ending its error message must have.
struct EntryPointCase {
  const char* library;
  const char* missing;
};

// Opens each library directly, with no tickhost process, and compares the whole message, so the
// path in front and the named entry point must both be right.
TEST(MachineLoader, NamesTheMissingEntryPoint) {
  const EntryPointCase cases[] = {
      {FAKE_ONLY_GET_INFO, "CreateMachine missing"},
      {FAKE_ONLY_CREATE_MACHINE, "GetInfo missing"},
      {FAKE_NO_EXPORTS, "both missing"},
  };
  for (const EntryPointCase& c : cases) {
    SCOPED_TRACE(c.library);
    MachineLibrary opened;
    std::string error;
    EXPECT_FALSE(OpenEntryPoints(c.library, &opened, &error));
    EXPECT_EQ(error, std::string(c.library) +
                         ": not a machine library (it must export GetInfo and CreateMachine): " + c.missing);
  }
}

// The exit code is -1 when the shell did not end normally.
struct Outcome {
  int code;
  std::string output;  // standard output and error together
};

// Runs tickhost with the arguments from folder.
Outcome RunIn(const fs::path& folder, const std::string& arguments) {
  // The folder and the binary are quoted, but the arguments stay bare so that the shell splits
  // them into words. The cd is what gives a bare file name its meaning.
  const std::string command = "cd '" + folder.string() + "' && '" TICKHOST_BINARY "' " + arguments + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  Outcome outcome{-1, ""};
  char buffer[4096];
  // Reads until the pipe closes, and only then calls pclose: closing earlier could cut off a
  // command that is still writing. Each pass appends just the n bytes read, so output longer than
  // the 4096-byte buffer is kept whole.
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) outcome.output.append(buffer, n);
  const int status = pclose(pipe);
  // pclose returns a wait status, not the exit code: an exit with 2 arrives as 0x200 on Linux and
  // is unpacked to 2.
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Gives each test a folder holding the real machine library under the short name m.so, so that
// commands can name it without any path.
class BareMachineName : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // reuse the name, which TearDown frees and the calls below accept even if it still exists.
    folder_ = fs::temp_directory_path() / ("tickhost_loader_" + std::to_string(getpid()));
    fs::create_directories(folder_);
    fs::copy_file(MORVENDA_MACHINE_PATH, folder_ / "m.so", fs::copy_options::overwrite_existing);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

struct CommandCase {
  const char* arguments;
  const char* expected;  // a part of the output
};

TEST_F(BareMachineName, IsTakenFromTheCurrentFolderByEveryCommand) {
  const CommandCase cases[] = {
      {"validate --machine m.so", "ok   load: loads with RTLD_NOW and has both entry points"},
      {"info --machine m.so", "zt morvenda2"},
      {"render -q -o out.wav --machine m.so", ""},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = RunIn(folder_, c.arguments);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
  }
  // The render case named its output without a folder, so the file must have landed in the folder
  // the shell entered.
  EXPECT_TRUE(fs::exists(folder_ / "out.wav"));
}

TEST_F(BareMachineName, ThatIsNowhereListsThePlacesLookedAt) {
  // The message must show the bare name resolved against the current folder, hence the full path
  // here.
  const std::string here = (folder_ / "absent.so").string();
  const CommandCase cases[] = {
      {"info --machine absent.so", "tickhost: cannot load machine absent.so"},
      {"render -q -o out.wav --machine absent.so", "tickhost: cannot load machine absent.so"},
      {"validate --machine absent.so", "FAIL load: loads with RTLD_NOW and has both entry points -- cannot load"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = RunIn(folder_, c.arguments);
    EXPECT_NE(run.code, 0);
    // The parts are looked for separately because the text between them, such as the system's
    // library path, depends on the machine running the test.
    for (const std::string& part :
         {std::string(c.expected), "looked at " + here + " and the system's library path (",
          std::string("; name the machine library with --machine PATH")}) {
      EXPECT_NE(run.output.find(part), std::string::npos) << "no \"" << part << "\" in\n" << run.output;
    }
  }
}

}  // namespace
