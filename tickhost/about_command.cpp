// tickhost about: runs the machine's command 0, its about box on most machines.

#include "tickhost/command.h"

namespace {

constexpr int32_t kAboutSampleRate = 44100;
// At 44100 Hz this gives about 40 ticks a second (44100 / 1102 ≈ 40.02).
constexpr int32_t kAboutSamplesPerTick = 1102;

int RunAbout(const std::string& machinePath) {
  MachineLibrary library;
  if (!LoadMachine(machinePath, &library)) return kExitBadInput;
  // A null list and an empty one are refused alike, before any machine exists that would need
  // deleting.
  if (library.info->commands == nullptr || library.info->commands[0] == '\0') {
    PrintError(machinePath + ": the machine has no commands");
    return kExitBadInput;
  }
  MachineBase* machine = library.createMachine();
  if (machine == nullptr) {
    PrintError(machinePath + ": CreateMachine returned no machine");
    return kExitFailure;
  }
  TimingInfo timing{0, 0, kAboutSampleRate, kAboutSamplesPerTick};
  // Set before Setup so the machine has timing from its first call; it points at a local, which
  // outlives the delete below.
  machine->timing = &timing;
  machine->Setup(nullptr);
  machine->RunCommand(0);
  delete machine;  // the table's Destroy
  return kExitOk;
}

}  // namespace

CommandRun SetUpAbout(CLI::App& command) { return MachineCommand(RunAbout)(command); }
