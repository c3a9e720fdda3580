// The picture sheet of a song: its render's sheet with the pattern boundaries marked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tickhost/sheet_input.h"
#include "tickhost/song.h"

// A song's pattern boundaries in samples at a rate, labelled with the pattern names of its text.
std::vector<SheetMark> PatternMarks(const Song& song, const std::string& songText, int32_t sampleRate);

// The sheet of a song about to be rendered, waiting for its samples as the machine writes them:
// named after the song's file, scaled from the tracker's range (32768 is full scale) with the
// render's gain, its pattern boundaries marked.
SheetInput SongSheet(const std::string& label, const std::string& songText, const Song& song, int32_t sampleRate,
                     double gainDb = 0.0);
