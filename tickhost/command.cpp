/*
 * Finds the machine library to load, gives the subcommands their common options, turns stop
 * signals into a flag and loads what a song needs. A subcommand adds its options while it is set
 * up; CLI11 fills in the values during the parse, and only then does the run function load with
 * them. OpenSong goes through LoadMachine first, since compiling a song needs the open library.
 * The list of default places serves both to pick the default path and to word the error when
 * nothing is there.
 */
#include "tickhost/command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "formats/song.h"
#include "hostkit/printable_text.h"

namespace {

namespace fs = std::filesystem;

// Where the default machine may be, in the order tried: installed (the machines folder seen from
// bin/), then built beside the tickhost folder of a build tree.
std::vector<std::string> DefaultMachinePlaces() {
  const fs::path folder = ExecutableFolder();
  return {(folder / TICKHOST_MACHINES_FROM_BIN / TICKHOST_MACHINE_FILE).lexically_normal().string(),
          (folder / ".." / TICKHOST_MACHINE_FILE).lexically_normal().string()};
}

}  // namespace

fs::path ExecutableFolder() {
  // The overload with an error code reports a failed read here instead of throwing, which leads to
  // the "." below.
  std::error_code failure;
  const fs::path self = fs::read_symlink("/proc/self/exe", failure);
  return failure ? fs::path(".") : self.parent_path();
}

std::string DefaultMachinePath() {
  const std::vector<std::string> places = DefaultMachinePlaces();
  // The last place is returned unchecked, so a machine missing from both shows up as LoadMachine's
  // error.
  return fs::exists(places.front()) ? places.front() : places.back();
}

void PrintError(const std::string& message) {
  std::fprintf(stderr, "tickhost: %s\n", PrintableText(message).c_str());
}

void AddMachineOption(CLI::App& command, std::string* path) {
  *path = DefaultMachinePath();
  command.add_option("-m,--machine", *path, "machine library to load")->capture_default_str();
}

CommandSetup MachineCommand(std::function<int(const std::string& machinePath)> run) {
  return [run](CLI::App& command) -> CommandRun {
    // CLI11 writes the parsed path through this pointer after the set-up has returned; the copy
    // held by the run function keeps the string alive until then.
    auto machine = std::make_shared<std::string>();
    AddMachineOption(command, machine.get());
    return [run, machine] { return run(*machine); };
  };
}

namespace {
constexpr double kMaxGainDb = 60.0;
constexpr double kMaxTailSeconds = 600.0;
// Storing into a volatile sig_atomic_t is among the few things a signal handler may do; a later
// signal overwrites the number of an earlier one.
void Stop(int signal) { stopSignal = signal; }
}  // namespace

const CLI::Validator kFiniteNumber(
    [](std::string& text) {
      double value = 0.0;
      return CLI::detail::lexical_cast(text, value) && std::isfinite(value)
                 ? std::string()
                 : "Value " + text + " is not a finite number";
    },
    "FINITE");

void AddGainOption(CLI::App& command, double* gainDb) {
  command.add_option("-g,--gain", *gainDb, "gain in dB on the tracker scale (32768 = full scale)")
      ->check(kFiniteNumber)
      ->check(CLI::Range(-kMaxGainDb, kMaxGainDb))
      ->capture_default_str();
}

void AddTailOption(CLI::App& command, double* tailSeconds) {
  command.add_option("--tail", *tailSeconds, "longest release tail after the song, in seconds")
      ->check(kFiniteNumber)
      ->check(CLI::Range(0.0, kMaxTailSeconds))
      ->capture_default_str();
}

volatile std::sig_atomic_t stopSignal = 0;

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = Stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

bool OpenSong(const SongSource& source, const std::string& machinePath, MachineLibrary* library, Song* song,
              bool readTuning) {
  return LoadMachine(machinePath, library) && CompileForMachine(source, *library, song, readTuning);
}

bool LoadMachine(const std::string& path, MachineLibrary* library) {
  std::string error;
  // A missing default machine was looked for in both of its places.
  const std::vector<std::string> places = DefaultMachinePlaces();
  // Compared as text, so typing a default path out with --machine counts as the default too.
  const bool isDefault = std::find(places.begin(), places.end(), path) != places.end();
  if (!OpenMachineLibrary(path, library, &error, isDefault ? places : std::vector<std::string>{})) {
    PrintError(error);
    return false;
  }
  std::vector<int> unsupported;
  LayoutOf(*library->info, &unsupported);
  if (!unsupported.empty()) {
    PrintError(path + ": parameter " + std::to_string(unsupported.front()) +
               " is of a kind songs cannot write (only notes and bytes)");
    return false;
  }
  return true;
}
