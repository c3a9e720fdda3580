#include "tickhost/command.h"

#include <cstdio>

#include "tickhost/song.h"

CommandRegistration::CommandRegistration(int order, std::string name, std::string summary, CommandSetup setup) {
  RegisteredCommands().push_back({order, std::move(name), std::move(summary), std::move(setup)});
}

std::vector<RegisteredCommand>& RegisteredCommands() {
  static std::vector<RegisteredCommand> commands;  // built before main, read by main only
  return commands;
}

void PrintError(const std::string& message) { std::fprintf(stderr, "tickhost: %s\n", message.c_str()); }

void AddMachineOption(CLI::App& command, std::string* path) {
  *path = DefaultMachinePath();
  command.add_option("-m,--machine", *path, "machine library to load")->capture_default_str();
}

bool LoadMachine(const std::string& path, MachineLibrary* library) {
  std::string error;
  if (!OpenMachineLibrary(path, library, &error)) {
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
