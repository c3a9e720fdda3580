// The library's only two exported symbols. Everything else is hidden (see the version script; on
// Windows, a DLL exports only what is marked).
#include <new>

#include "machine/description.h"
#include "machine/synth_machine.h"

#if defined(_WIN32)
#define MORVENDA_EXPORT __declspec(dllexport)
#else
#define MORVENDA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

MORVENDA_EXPORT const MachineInfo* GetInfo() { return &MachineDescription(); }

// [host] the one allocation of a machine; null when the allocator is exhausted.
MORVENDA_EXPORT MachineBase* CreateMachine() { return new (std::nothrow) SynthMachine(); }

}  // extern "C"
