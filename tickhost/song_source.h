// Where a song comes from: a file, or the demo song built into tickhost; and its compilation for
// a loaded machine with every error printed as FILE:LINE:COLUMN: message.
#pragma once

#include <cstdint>
#include <string>

#include "formats/song.h"
#include "hostkit/input_file.h"
#include "hostkit/machine_library.h"

struct SongSource {
  std::string label;  // the file name in messages ("demo" for the built-in song)
  std::string stem;   // the name the default output file takes
  std::string text;
};

// The built-in demo song's text.
extern const char* const kDemoSongText;

// Far beyond a tracker song's text (a pattern of the most rows is some 100 KiB).
constexpr InputLimit kSongFileLimit{size_t{16} << 20, "a song file"};

SongSource DemoSongSource();
// The source of a song file's text, read from path.
SongSource SongSourceOf(const std::string& path, std::string text);

// Reads path, or gives the demo song for an empty path; prints the reason on failure.
bool ReadSongSource(const std::string& path, SongSource* source);

// Compiles the source for the machine and, with readTuning, applies the tuning its tuning line
// names (files relative to the song's folder); prints every error and returns false if there was
// one.
bool CompileForMachine(const SongSource& source, const MachineLibrary& library, Song* song,
                       bool readTuning = true);
