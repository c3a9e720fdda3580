// What the two LV2 fuzz targets share: a URID map whose first URIDs are the URIs the plug-in reads,
// in a fixed order (so that the seeds and the fuzzer's finds keep their meaning), and the checks on
// what the plug-in plays.
#pragma once

#include <lv2/urid/urid.h>

#include <cstdint>

#include "lv2/synth_plugin.h"

// The URIs that the map gives URIDs 1, 2, ... in this order; any other URI gets the next free one.
extern const char* const kFuzzUris[];
extern const int kFuzzUriCount;

LV2_URID_Map* FuzzUridMap();
LV2_URID FuzzUrid(const char* uri);
[[noreturn]] void FuzzFail(const char* what);
// Runs frames of the plug-in into a buffer of that size and fails on a sample that is not finite.
void RunChecked(SynthPlugin& plugin, uint32_t frames);
