// What every host takes for granted about the machine's output beyond the operation table: the
// scale of its samples and the block it renders in. The machine keeps its own copy of the block
// length; a test holds the two equal.
#pragma once

// The tracker convention: a machine sample of ±32768 is full scale, a host's ±1.
constexpr float kMachineFullScale = 32768.0f;
// Frames per block of the machine's Render: a tick's values take effect at the start of a block,
// so a host that times events to the frame renders in runs of at most this many.
constexpr int kMachineBlock = 32;
