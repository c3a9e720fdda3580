// The message that loads a file into a path parameter: a patch:Set of the parameter to the path
// as an atom:Path, the one the host sends after its own file dialog, for the window to send
// itself after its own file chooser. The UI thread only.
#pragma once

#include <lv2/urid/urid.h>

#include <cstdint>

// [UI thread] the atom into buffer; its whole size, or 0 when it does not fit.
uint32_t ForgePathSet(uint8_t* buffer, uint32_t capacity, const LV2_URID_Map* map, const char* parameterUri,
                      const char* path);
