// Stand-ins for broken machine libraries, one per build variant: a library without the two
// exports, one with only GetInfo, one with only CreateMachine, one of another interface version,
// and one whose CreateMachine gives no machine.
#include "host/machine_interface.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(FAKE_NO_EXPORTS)

FAKE_EXPORT int NotAMachine() { return 0; }

#else

namespace {

#if defined(FAKE_WRONG_VERSION)
constexpr int32_t kVersion = kInterfaceVersion - 1;
#else
constexpr int32_t kVersion = kInterfaceVersion;
#endif

const ParameterInfo kLevel = {kParameterByte, "Level", "Level", 0, 127, 255, 0, 64};
const ParameterInfo kNote = {kParameterNote, "Note", "Note", 1, 156, 0, 0, 0};
const ParameterInfo* const kParameters[] = {&kLevel, &kNote};
const MachineInfo kInfo = {kMachineGenerator, kVersion, 0,      1,       1,  1,      1, kParameters, 0,
                           nullptr,           "fake",   "fake", "tests", "", nullptr};

}  // namespace

#if !defined(FAKE_ONLY_CREATE_MACHINE)
FAKE_EXPORT const MachineInfo* GetInfo() { return &kInfo; }
#endif
#if !defined(FAKE_ONLY_GET_INFO)
FAKE_EXPORT MachineBase* CreateMachine() { return nullptr; }
#endif

#endif
