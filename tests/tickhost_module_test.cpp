// tickhost's modules as a user meets them: the commands that neither play nor draw run without
// them and load none of their libraries; play, plot and render --plot open them beside the binary
// or in the install's library folder, and refuse a missing, broken or foreign one in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "tests/tickhost_cli.h"
#include "tickhost/modules.h"

namespace {

// A copy of tickhost in a bin folder of its own, as an install without the modules would be; the
// machine is named, since none is installed beside it either.
class TickhostModules : public TickhostCli {
 protected:
  void SetUp() override {
    TickhostCli::SetUp();
    fs::create_directories(Bin());
    fs::create_directories(Library());
    fs::copy_file(TICKHOST_BINARY, Bin() / "tickhost");
  }

  fs::path Bin() const { return folder_ / "bin"; }
  fs::path Library() const { return (Bin() / TICKHOST_MODULES_FROM_BIN).lexically_normal(); }
  Outcome RunCopy(const std::string& arguments) { return RunBinary(Bin() / "tickhost", arguments); }
};

const std::string kMachine = " --machine '" MORVENDA_MACHINE_PATH "'";

TEST_F(TickhostModules, CommandsThatNeitherPlayNorDrawRunWithoutThem) {
  const std::string cases[] = {
      "--version",     "--help",          "play --help",      "plot --help",
      "render --help", "info" + kMachine, "about" + kMachine, "render -q -o out.wav" + kMachine};
  for (const std::string& arguments : cases) {
    SCOPED_TRACE(arguments);
    const Outcome run = RunCopy(arguments);
    EXPECT_EQ(run.code, 0) << run.err;
  }
  EXPECT_GT(fs::file_size(folder_ / "out.wav"), 1000u);
}

struct MissingCase {
  const char* arguments;
  const char* module;
  const char* purpose;
};

TEST_F(TickhostModules, AMissingModuleIsOneLineNamingBothPlacesAndExitTwo) {
  const MissingCase cases[] = {
      {"play", "tickhost-play.so", "playing"},
      {"play --list-devices", "tickhost-play.so", "playing"},
      {"plot -o sheet.png", "tickhost-pictures.so", "pictures"},
      {"render -q -o out.wav --plot sheet.png", "tickhost-pictures.so", "pictures"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = RunCopy(c.arguments + kMachine);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, std::string("tickhost: the module for ") + c.purpose + " is missing: looked at " +
                           (Bin() / c.module).string() + " and " + (Library() / c.module).string() + "\n");
  }
  // Refused before any work: neither the audio nor the picture was written.
  EXPECT_FALSE(fs::exists(folder_ / "out.wav"));
  EXPECT_FALSE(fs::exists(folder_ / "sheet.png"));
}

struct BrokenCase {
  const char* what;
  const char* module;
  const char* arguments;
  const char* source;  // a file copied in as the module; null: a few bytes that are no library
  const char* before;  // the message: before, the module's path, after
  std::string after;
};

TEST_F(TickhostModules, ABrokenOrForeignModuleIsNamedAndRefusedWithExitTwo) {
  const std::string foreign = ": not a module of this tickhost (interface " +
                              std::to_string(kModuleInterface + 1) + ", expected " +
                              std::to_string(kModuleInterface) + ")\n";
  const BrokenCase cases[] = {
      {"not a library", "tickhost-pictures.so", "plot -o sheet.png", nullptr,
       "cannot load the module for pictures, ", ": "},  // then the loader's reason
      {"a library it needs missing", "tickhost-pictures.so", "plot -o sheet.png", FAKE_NEEDS_DEPENDENCY,
       "cannot load the module for pictures, ", std::string(": ") + FAKE_DEPENDENCY_FILE + ": cannot open"},
      {"no entry point", "tickhost-play.so", "play --list-devices", FAKE_NO_EXPORTS, "",
       ": not a module of this tickhost (no TickhostPlayModule)\n"},
      {"another build's play module", "tickhost-play.so", "play", FAKE_MODULE, "", foreign},
      {"another build's pictures module", "tickhost-pictures.so", "render -q -o out.wav --plot sheet.png",
       FAKE_MODULE, "", foreign},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path module = Bin() / c.module;
    if (c.source != nullptr) {
      fs::copy_file(c.source, module, fs::copy_options::overwrite_existing);
    } else {
      std::ofstream(module, std::ios::binary) << "not a library\n";
    }
    // The real module in the library folder is not taken instead of the broken one.
    fs::copy_file(c.module == std::string("tickhost-play.so") ? PLAY_MODULE : PICTURES_MODULE,
                  Library() / c.module, fs::copy_options::overwrite_existing);
    const Outcome run = RunCopy(c.arguments + kMachine);
    fs::remove(module);
    EXPECT_EQ(run.code, 2);
    const std::string expected = std::string("tickhost: ") + c.before + module.string() + c.after;
    EXPECT_EQ(run.err.substr(0, std::min(run.err.size(), expected.size())), expected);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_FALSE(fs::exists(folder_ / "out.wav"));
  EXPECT_FALSE(fs::exists(folder_ / "sheet.png"));
}

TEST_F(TickhostModules, AreFoundInTheInstallsLibraryFolder) {
  fs::copy_file(PICTURES_MODULE, Library() / "tickhost-pictures.so");
  const Outcome run = RunCopy("plot -o sheet.png" + kMachine);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_GT(fs::file_size(folder_ / "sheet.png"), 1000u);
}

// The file names the dynamic loader reports loading (LD_DEBUG=files) for a run of the built tickhost.
std::set<std::string> LoadedFiles(const std::string& err) {
  std::set<std::string> files;
  const std::regex loaded("file=([^ ]+)\\s+\\[0\\];\\s+(needed by|dynamically loaded by)");
  for (std::sregex_iterator it(err.begin(), err.end(), loaded), end; it != end; ++it) files.insert((*it)[1]);
  return files;
}

bool AnyMatches(const std::set<std::string>& files, const std::regex& pattern) {
  return std::any_of(files.begin(), files.end(),
                     [&](const std::string& f) { return std::regex_search(f, pattern); });
}

struct LoadCase {
  const char* arguments;
  bool plays;  // loads the playing module and RtAudio's backends
  bool draws;  // loads the pictures module, cairo and FFTW
};

TEST_F(TickhostModules, EachCommandLoadsOnlyTheLibrariesItUses) {
  const std::regex playing("tickhost-play|rtaudio|asound|jack|pulse");
  const std::regex drawing("tickhost-pictures|cairo|fftw|fontconfig");
  const LoadCase cases[] = {
      {"--version", false, false},
      {"render -q -o out.wav", false, false},
      {"info", false, false},
      {"about", false, false},
      {"validate", false, false},
      {"render -q -o out.wav --plot sheet.png", false, true},
      {"plot -o sheet.png", false, true},
      {"play --list-devices", true, false},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = RunWithEnvironment("LD_DEBUG=files", c.arguments);
    const std::set<std::string> files = LoadedFiles(run.err);
    ASSERT_TRUE(AnyMatches(files, std::regex("libsndfile"))) << run.err;
    EXPECT_EQ(AnyMatches(files, playing), c.plays);
    EXPECT_EQ(AnyMatches(files, drawing), c.draws);
  }
}

}  // namespace
