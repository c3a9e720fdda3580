// The picture sheet of a render, scaled as the render is written, and of a song's with its pattern
// boundaries marked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/song.h"
#include "tickhost/pictures/sheet_input.h"

// The sheet of a render about to be made (a MIDI file's), waiting for its samples: named after
// the input's file, scaled as AudioWriter scales the render (OutputScale) with the render's gain.
SheetInput RenderSheet(const std::string& label, int32_t sampleRate, double gainDb);

// A song's pattern boundaries in samples at a rate, labelled with the pattern names of its text.
std::vector<SheetMark> PatternMarks(const Song& song, const std::string& songText, int32_t sampleRate);

// The sheet of a song about to be rendered, waiting for its samples as the machine writes them:
// RenderSheet's, its pattern boundaries marked.
SheetInput SongSheet(const std::string& label, const std::string& songText, const Song& song, int32_t sampleRate,
                     double gainDb = 0.0);
