// The crossfade's blend weights, w = 0.5 − 0.5 cos θ, for every block a voice can render while a
// crossfade runs. The angle of a block's first sample follows from the output samples the
// crossfade has left (1 to 128), and accumulates in float from there, so each weight depends only
// on that count and the sample's place in the block: one table, computed once when the library
// loads, serves every machine and voice in the process.
#pragma once

#include "output/block.h"

// The crossfade's length in output samples.
constexpr int kCrossfadeLength = 128;

// The weights of the samples 0..63 of a block that starts with `remaining` (1..128) output
// samples of crossfade left; only the first 2 × remaining of them belong to the crossfade.
// [audio thread] reads the table only.
const float* BlendWeights(int remaining);
// The same weights computed directly, for any remaining count.
void ComputeBlendWeights(int remaining, int n, float* weights);
