// The subcommands of tickhost. Any file linked into tickhost adds one with a namespace-scope
// CommandRegistration; main builds the command line from all of them, in their order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tickhost/machine_library.h"

enum ExitCode : int { kExitOk = 0, kExitFailure = 1, kExitBadInput = 2 };

// Runs a parsed subcommand and returns its exit code.
using CommandRun = std::function<int()>;
// Adds the subcommand's options to its CLI11 app and returns what runs it.
using CommandSetup = std::function<CommandRun(CLI::App& command)>;

struct RegisteredCommand {
  int order;  // place in the help text
  std::string name;
  std::string summary;
  CommandSetup setup;
};

struct CommandRegistration {
  CommandRegistration(int order, std::string name, std::string summary, CommandSetup setup);
};

std::vector<RegisteredCommand>& RegisteredCommands();

// Errors and messages go to standard error, which is the only stream besides the audio.
void PrintError(const std::string& message);

// The --machine option every subcommand takes, defaulting to DefaultMachinePath().
void AddMachineOption(CLI::App& command, std::string* path);
// The set-up of a subcommand whose one option is --machine: run receives the chosen path.
CommandSetup MachineCommand(std::function<int(const std::string& machinePath)> run);
// Opens the machine and refuses kinds of parameters the song format cannot write; prints why not.
bool LoadMachine(const std::string& path, MachineLibrary* library);
