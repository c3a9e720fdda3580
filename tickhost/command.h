// What the subcommands of tickhost share: exit codes, messages, the --machine option and loading.
#pragma once

#include <CLI/CLI.hpp>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/song.h"
#include "hostkit/machine_library.h"
#include "tickhost/song_source.h"

enum ExitCode : int { kExitOk = 0, kExitFailure = 1, kExitBadInput = 2 };

// Runs a parsed subcommand and returns its exit code.
using CommandRun = std::function<int()>;
// Adds the subcommand's options to its CLI11 app and returns what runs it.
using CommandSetup = std::function<CommandRun(CLI::App& command)>;

// The subcommands, each adding its options to its CLI11 app; main lists them in one table.
CommandRun SetUpInfo(CLI::App& command);
CommandRun SetUpRender(CLI::App& command);
CommandRun SetUpPlot(CLI::App& command);
CommandRun SetUpAbout(CLI::App& command);
CommandRun SetUpValidate(CLI::App& command);
CommandRun SetUpPlay(CLI::App& command);

// Errors and messages go to standard error, which is the only stream besides the audio; made
// printable, since they name files and quote what libraries say.
void PrintError(const std::string& message);

// The folder of the running tickhost binary (the current folder when it cannot be told).
std::filesystem::path ExecutableFolder();

// The machine tickhost plays when none is named: the installed one (../lib beside bin/), else the
// one built beside the tickhost folder of a build tree.
std::string DefaultMachinePath();

// The --machine option every subcommand takes, defaulting to DefaultMachinePath().
void AddMachineOption(CLI::App& command, std::string* path);
// The set-up of a subcommand whose one option is --machine: run receives the chosen path.
CommandSetup MachineCommand(std::function<int(const std::string& machinePath)> run);
// CLI11 takes `-o ""` as an option given with an empty value, which every option here would read
// as not given (`render ""` rendered the demo song and replaced ./demo.wav): every option and
// argument that takes a value, of the app and its subcommands, refuses an empty one. Inline, so
// that morvenda-wavetables takes it without the rest of tickhost. Call it once every option is added.
inline void RefuseEmptyValues(CLI::App& app) {
  static const CLI::Validator kNotEmpty(
      [](const std::string& text) {
        return text.empty() ? std::string("expected a value, found an empty one") : std::string();
      },
      "");
  for (CLI::Option* option : app.get_options()) {
    if (option->get_items_expected_max() > 0) option->check(kNotEmpty);
  }
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) RefuseEmptyValues(*command);
}

// CLI11's ranges let NaN through (every comparison with it is false), and infinity means nothing here.
extern const CLI::Validator kFiniteNumber;
// --gain DB (on the tracker scale) and --tail SECONDS, as render and play take them.
void AddGainOption(CLI::App& command, double* gainDb);
void AddTailOption(CLI::App& command, double* tailSeconds);

// The signal (SIGHUP, SIGINT or SIGTERM) that asked the command to stop, 0 until one came;
// CatchStopSignals makes these signals set it instead of ending the process. Without SA_RESTART:
// a call that blocks (a FIFO that nobody reads yet, a wait) gives way to the signal.
extern volatile std::sig_atomic_t stopSignal;
void CatchStopSignals();

// Opens the machine and compiles the song read for it, with its tuning line where readTuning;
// prints why not and returns false on any failure, all of which are bad input.
bool OpenSong(const SongSource& source, const std::string& machinePath, MachineLibrary* library, Song* song,
              bool readTuning = true);

// Opens the machine and refuses kinds of parameters the song format cannot write; prints why not.
bool LoadMachine(const std::string& path, MachineLibrary* library);
