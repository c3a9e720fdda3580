// The machine's own numbers: the parameter indices, in the order of the value blocks. What the
// host writes into those blocks is host/machine_contract.h; the block and crossfade lengths belong
// to the units that work by them (output/block.h, output/crossfade_weights.h).
#pragma once

#include "host/machine_contract.h"
#include "output/block.h"
#include "output/crossfade_weights.h"

// Parameter indices, as ValueText receives them: the globals, then one track's record.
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
static_assert(kNote == kGlobalParameterCount && kParameterCount == kNote + kTrackParameterCount);

constexpr int kShapeUnit = 4096;  // multiplier per Shape step: Shape 32 sweeps the table once
