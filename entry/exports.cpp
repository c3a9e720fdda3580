// The library's only two exported symbols. Everything else is hidden (see the version script).
#include <new>

#include "machine/description.h"
#include "machine/synth_machine.h"

extern "C" {

__attribute__((visibility("default"))) const MachineInfo* GetInfo() { return &MachineDescription(); }

// [host] the one allocation of a machine; null when the allocator is exhausted.
__attribute__((visibility("default"))) MachineBase* CreateMachine() { return new (std::nothrow) SynthMachine(); }

}  // extern "C"
