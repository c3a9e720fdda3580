// The test fixture for tickhost as a user runs it: a scratch folder per test where the built binary
// runs and writes, with what it printed and the files it left, and readers for the audio files.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

std::string Quoted(const std::string& text);
std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& text);

// An audio file's samples as floats (empty when libsndfile cannot read it), and its description.
std::vector<float> ReadSamples(const fs::path& path, SF_INFO* info);
// The peak magnitude in dB relative to 1.0, the file's full scale.
double PeakDb(const std::vector<float>& samples);

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

class TickhostCli : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs tickhost in the folder through the shell, standard output and error caught.
  Outcome Run(const std::string& arguments);
  // The same with standard output sent where the redirection says (">/dev/full", ">&-").
  Outcome RunSendingOutput(const std::string& arguments, const std::string& redirection);
  // The same with variables set for tickhost ("NAME=VALUE ...").
  Outcome RunWithEnvironment(const std::string& environment, const std::string& arguments);
  // The same after a shell prefix: a pipe into tickhost ("cat a.mid |") or a command that runs it.
  Outcome RunAfter(const std::string& prefix, const std::string& arguments);
  // The same with another binary: a copy of tickhost elsewhere.
  Outcome RunBinary(const fs::path& binary, const std::string& arguments);

  fs::path Path(const std::string& name) const { return folder_ / name; }
  std::vector<std::string> Files() const;  // the folder's entries, sorted

  fs::path folder_;

 private:
  Outcome RunCommand(const std::string& tickhost);  // in the folder, standard error caught
};
