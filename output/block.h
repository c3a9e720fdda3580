// The machine's unit of work: a block of at most 32 output samples, rendered at the internal rate
// of twice the host rate. The crossfade weights, a voice's block and the machine's loop all size
// their buffers by it.
#pragma once

#include "host/machine_interface.h"

constexpr int kBlockOutput = 32;
constexpr int kBlockInternal = 2 * kBlockOutput;
// Silence is decided per block, so a silent call's last block is the interface's silent tail.
static_assert(kBlockOutput == kSilenceTail);
