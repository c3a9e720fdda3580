// A song's tuning line applied as every front end applies it: the scale and keyboard map it names
// read by the Scala reader and written into the song's tuning attributes. Where the files' texts
// come from is the caller's: tickhost reads them beside the song, the web page takes them from the
// files chosen with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/song.h"

// One file by the name the tuning line gives it: its label for messages and its text, or false and
// why it cannot be had ("cannot read FILE: reason").
using TuningFileSource =
    std::function<bool(const std::string& name, std::string* label, std::string* text, std::string* why)>;

// Applies the tuning the song's line names, if it has one; false with the lines to print, the
// files' "FILE:LINE: message" first, then the song's "FILE:LINE:COLUMN: why".
bool ApplySongTuning(const std::string& songLabel, const TuningFileSource& source, Song* song,
                     std::vector<std::string>* lines);
