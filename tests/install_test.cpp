// The installed tree as a packager and a user meet it: cmake --install puts each part where its
// users look (the machine in a machines folder, tickhost's modules in a folder of their own, the
// LV2 bundle where hosts search), and the installed tickhost finds its machine and modules there
// by itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/tickhost_cli.h"

namespace {

class InstalledTree : public TickhostCli {
 protected:
  void SetUp() override {
    TickhostCli::SetUp();
    const std::string install =
        "cmake --install " + Quoted(TICKHOST_BUILD_DIR) + " --prefix " + Quoted(Prefix().string()) + " >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
  }

  fs::path Prefix() const { return Path("prefix"); }
  Outcome RunInstalled(const std::string& arguments) { return RunBinary(Prefix() / "bin/tickhost", arguments); }

  // Every file under the prefix, by its path inside it.
  std::set<std::string> InstalledFiles() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Prefix())) {
      if (!entry.is_directory()) files.insert(entry.path().lexically_relative(Prefix()).string());
    }
    return files;
  }
};

TEST_F(InstalledTree, PutsEachPartInItsOwnFolder) {
  std::set<std::string> expected = {
      "bin/tickhost",
      "bin/morvenda-wavetables",
      "lib/zt/machines/zt morvenda2.so",
      "lib/tickhost/tickhost-play.so",
      "lib/tickhost/tickhost-pictures.so",
  };
  if (INSTALLS_LV2) {
    for (const char* file :
         {"manifest.ttl", "zt-morvenda2.ttl", "presets.ttl", "zt-morvenda2.so", "zt-morvenda2-ui.so"}) {
      expected.insert(std::string("lib/lv2/zt-morvenda2.lv2/") + file);
    }
  }
  EXPECT_EQ(InstalledFiles(), expected);
}

TEST_F(InstalledTree, FindsItsMachineAndModulesWithoutBeingTold) {
  const Outcome info = RunInstalled("info");
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("library: " + (Prefix() / "lib/zt/machines/zt morvenda2.so").string()),
            std::string::npos)
      << info.out;

  const Outcome render = RunInstalled("render -q -o out.wav --plot sheet.png");
  EXPECT_EQ(render.code, 0) << render.err;
  SF_INFO format;
  EXPECT_GT(PeakDb(ReadSamples(Path("out.wav"), &format)), -20.0);
  EXPECT_GT(fs::file_size(Path("sheet.png")), 1000u);

  const Outcome devices = RunInstalled("play --list-devices");
  EXPECT_EQ(devices.err.find("tickhost-play"), std::string::npos) << devices.err;
}

}  // namespace
