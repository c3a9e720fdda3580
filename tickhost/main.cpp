// tickhost: a command-line stand-in for a tracker host. The subcommands register themselves.
#include <algorithm>
#include <exception>
#include <map>

#include "tickhost/command.h"

int main(int argc, char** argv) {
  CLI::App app("tickhost: plays tracker songs on a machine library and writes the audio to a file.", "tickhost");
  app.set_version_flag("--version", "tickhost " TICKHOST_VERSION);
  app.require_subcommand(1);
  std::vector<RegisteredCommand> commands = RegisteredCommands();
  std::stable_sort(commands.begin(), commands.end(),
                   [](const RegisteredCommand& a, const RegisteredCommand& b) { return a.order < b.order; });
  std::map<CLI::App*, CommandRun> runs;
  for (const RegisteredCommand& command : commands) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    runs[sub] = command.setup(*sub);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitBadInput;
  }
  try {
    for (CLI::App* sub : app.get_subcommands()) {
      return runs.at(sub)();
    }
  } catch (const std::exception& e) {
    PrintError(std::string("internal failure: ") + e.what());
    return kExitFailure;
  }
  return kExitBadInput;
}
