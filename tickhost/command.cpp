#include "tickhost/command.h"

#include <cstdio>
#include <memory>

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

CommandSetup MachineCommand(std::function<int(const std::string& machinePath)> run) {
  return [run](CLI::App& command) -> CommandRun {
    auto machine = std::make_shared<std::string>();
    AddMachineOption(command, machine.get());
    return [run, machine] { return run(*machine); };
  };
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
