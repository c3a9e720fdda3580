// The test host's call sites: every way it reaches a machine (an entry point, an operation, a
// field of the machine object) as one function with C linkage. The fixture touches machines only
// through these, so the same fixture runs with its call sites compiled by another compiler:
// tests/windows builds host_calls.cpp with clang for the MSVC ABI, as a Windows host compiles them.
#pragma once

#include "host/machine_interface.h"

extern "C" {
MachineBase* CallCreateMachine(CreateMachineFunction createMachine);
void CallDelete(MachineBase* machine);  // the host's `delete`

void CallSetup(MachineBase* machine, void* stream);
void CallApplyTick(MachineBase* machine);
bool CallRender(MachineBase* machine, float* samples, int32_t count, int32_t mode);
void CallStopAll(MachineBase* machine);
void CallApplyAttributes(MachineBase* machine);
void CallRunCommand(MachineBase* machine, int32_t index);
void CallSetTrackCount(MachineBase* machine, int32_t count);
const char* CallValueText(MachineBase* machine, int32_t parameter, int32_t value);

void SetTimingField(MachineBase* machine, TimingInfo* timing);
TimingInfo* TimingField(MachineBase* machine);
uint8_t* GlobalValuesField(MachineBase* machine);
uint8_t* TrackValuesField(MachineBase* machine);
int32_t* AttributeValuesField(MachineBase* machine);
}
