// The machine's static description: what the host reads through GetInfo before any machine
// exists. Its parameter table fixes the order and meaning of the bytes in the value blocks.
#pragma once

#include "host/machine_interface.h"

// Parameter indices, as ValueText receives them.
enum ParameterIndex : int {
  kWaveform = 0,
  kStrength,
  kLowpass,
  kShape,
  kAttack,
  kDecay,
  kRelease,
  kNote,
  kVelocity,
  kDelay,
  kBend,
  kBendTime,
  kParameterCount
};

const MachineInfo& MachineDescription();
// The one record of parameter index i (0..11).
const ParameterInfo& Parameter(int index);
