// The picture sheet of a render or an audio file: a title line (name, rate, duration, peak and RMS
// in dBFS), the waveform overview (minimum and maximum per pixel column, with 0 dBFS and -6 dBFS
// guides), and below it the spectrogram on a logarithmic frequency axis with labelled octaves and a
// dB colour legend; both share one time axis in seconds, and a song's pattern boundaries are marked
// along the top. Written as PNG, SVG or PDF by the file's extension.
#pragma once

#include <string>
#include <vector>

#include "tickhost/sheet_input.h"

// Draws and writes the sheet; false with a one-line reason ("PATH: message").
bool DrawSheet(const SheetInput& input, const SheetOptions& options, const std::string& path, std::string* error);

// The plotting area's spectrogram, in the columns and rows the sheet draws: for tests and callers
// that want the data, not the pixels. rowDb holds rows x columns levels, row 0 the highest.
struct SheetSpectrogram {
  int columns = 0;
  int rows = 0;
  std::vector<double> rowHz;
  std::vector<float> rowDb;  // row-major: rowDb[row * columns + column]
};
SheetSpectrogram SheetSpectrogramOf(const SheetInput& input, const SheetOptions& options);
