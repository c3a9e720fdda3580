// Sees nothing but the host interface, so that a compiler without this project's C++ library (clang
// for the MSVC ABI) can build it.
#include "tests/host_calls.h"

MachineBase* CallCreateMachine(CreateMachineFunction createMachine) { return createMachine(); }

void CallDelete(MachineBase* machine) {
#if MACHINE_TABLE_DESTROY
  // What MSVC's `delete` does with the same table.
  if (machine != nullptr) machine->Destroy(1);
#else
  delete machine;
#endif
}

void CallSetup(MachineBase* machine, void* stream) { machine->Setup(stream); }
void CallApplyTick(MachineBase* machine) { machine->ApplyTick(); }
bool CallRender(MachineBase* machine, float* samples, int32_t count, int32_t mode) {
  return machine->Render(samples, count, mode);
}
void CallStopAll(MachineBase* machine) { machine->StopAll(); }
void CallApplyAttributes(MachineBase* machine) { machine->ApplyAttributes(); }
void CallRunCommand(MachineBase* machine, int32_t index) { machine->RunCommand(index); }
void CallSetTrackCount(MachineBase* machine, int32_t count) { machine->SetTrackCount(count); }
const char* CallValueText(MachineBase* machine, int32_t parameter, int32_t value) {
  return machine->ValueText(parameter, value);
}

void SetTimingField(MachineBase* machine, TimingInfo* timing) { machine->timing = timing; }
TimingInfo* TimingField(MachineBase* machine) { return machine->timing; }
uint8_t* GlobalValuesField(MachineBase* machine) { return machine->globalValues; }
uint8_t* TrackValuesField(MachineBase* machine) { return machine->trackValues; }
int32_t* AttributeValuesField(MachineBase* machine) { return machine->attributeValues; }
