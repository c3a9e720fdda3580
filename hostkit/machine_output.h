// What every host takes for granted about the machine's output beyond the operation table: the
// scale of its samples and the block it renders in; and a gain in dB on that scale. The machine keeps its own copy
// of the block length; a test holds the two equal.
#pragma once

#include <cmath>

// The tracker convention: a machine sample of ±32768 is full scale, a host's ±1.
constexpr float kMachineFullScale = 32768.0f;
// Frames per block of the machine's Render: a tick's values take effect at the start of a block,
// so a host that times events to the frame renders in runs of at most this many.
constexpr int kMachineBlock = 32;

// A gain in dB as the amplitude factor it scales by.
inline float GainFactor(double gainDb) { return static_cast<float>(std::pow(10.0, gainDb / 20.0)); }
// The factor from a machine sample to an output sample: the tracker scale and a gain in dB.
inline float OutputScale(double gainDb) { return GainFactor(gainDb) / kMachineFullScale; }
