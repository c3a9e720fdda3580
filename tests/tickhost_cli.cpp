/*
 * Runs a command line in a scratch folder through the shell and hands back its exit code and
 * printed text. The Run variants differ only in the string they build, and RunCommand executes it.
 * Output travels through two files in folder_, which SetUp must have created first and TearDown
 * deletes with all its contents.
 */
#include "tests/tickhost_cli.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tickhost/decibels.h"

// The text must hold no single quote, which would end the shell word early.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<float> ReadSamples(const fs::path& path, SF_INFO* info) {
  *info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
  if (file == nullptr) return {};
  // Samples are interleaved: 100 stereo frames make 200 floats.
  std::vector<float> samples(static_cast<size_t>(info->frames) * info->channels);
  sf_read_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return samples;
}

double PeakDb(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float x : samples) peak = std::max(peak, std::fabs(x));
  return AmplitudeDb<double>(peak, -HUGE_VAL);
}

void TickhostCli::SetUp() {
  // mkdtemp overwrites the X's in place, so the pattern must be a mutable string.
  std::string pattern = (fs::temp_directory_path() / "tickhost_test.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
}

void TickhostCli::TearDown() { fs::remove_all(folder_); }

Outcome TickhostCli::Run(const std::string& arguments) { return RunSendingOutput(arguments, ">stdout.txt"); }

// When the redirection bypasses stdout.txt, Outcome::out stays empty.
Outcome TickhostCli::RunSendingOutput(const std::string& arguments, const std::string& redirection) {
  return RunCommand(Quoted(TICKHOST_BINARY) + " " + arguments + " " + redirection);
}

Outcome TickhostCli::RunWithEnvironment(const std::string& environment, const std::string& arguments) {
  return RunCommand("env " + environment + " " + Quoted(TICKHOST_BINARY) + " " + arguments + " >stdout.txt");
}

Outcome TickhostCli::RunAfter(const std::string& prefix, const std::string& arguments) {
  return RunCommand(prefix + " " + Quoted(TICKHOST_BINARY) + " " + arguments + " >stdout.txt");
}

Outcome TickhostCli::RunBinary(const fs::path& binary, const std::string& arguments) {
  return RunCommand(Quoted(binary.string()) + " " + arguments + " >stdout.txt");
}

Outcome TickhostCli::RunCommand(const std::string& tickhost) {
  const std::string command = "cd " + Quoted(folder_.string()) + " && " + tickhost + " 2>stderr.txt";
  const int status = std::system(command.c_str());
  Outcome run;
  // The wait status packs the exit code: on Linux, exit 2 arrives as 512 and unpacks to 2.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(folder_ / "stdout.txt");
  run.err = ReadFile(folder_ / "stderr.txt");
  // Removed so that Files() doesn't list them and a later run cannot pick up stale output.
  fs::remove(folder_ / "stdout.txt");
  fs::remove(folder_ / "stderr.txt");
  return run;
}

std::vector<std::string> TickhostCli::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}
