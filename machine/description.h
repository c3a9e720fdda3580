// The machine's static description: what the host reads through GetInfo before any machine
// exists. Its parameter table fixes the order and meaning of the bytes in the value blocks.
#pragma once

#include "host/machine_interface.h"
#include "machine/constants.h"

const MachineInfo& MachineDescription();
// The one record of parameter index i (0..11).
const ParameterInfo& Parameter(int index);
