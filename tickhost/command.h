// What the subcommands of tickhost share: exit codes, messages, the --machine option and loading.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "hostkit/machine_library.h"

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

// Errors and messages go to standard error, which is the only stream besides the audio.
void PrintError(const std::string& message);

// The machine tickhost plays when none is named: the installed one (../lib beside bin/), else the
// one built beside the tickhost folder of a build tree.
std::string DefaultMachinePath();

// The --machine option every subcommand takes, defaulting to DefaultMachinePath().
void AddMachineOption(CLI::App& command, std::string* path);
// The set-up of a subcommand whose one option is --machine: run receives the chosen path.
CommandSetup MachineCommand(std::function<int(const std::string& machinePath)> run);
// Opens the machine and refuses kinds of parameters the song format cannot write; prints why not.
bool LoadMachine(const std::string& path, MachineLibrary* library);
