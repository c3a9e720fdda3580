// The picture sheet of a render or an audio file: a title line (name, rate, duration, peak and RMS
// in dBFS), the waveform overview (minimum and maximum per pixel column, with 0 dBFS and -6 dBFS
// guides), and below it the spectrogram on a logarithmic frequency axis with labelled octaves and a
// dB colour legend; both share one time axis in seconds, and a song's pattern boundaries are marked
// along the top. Written as PNG, SVG or PDF by the file's extension.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tickhost/song.h"

struct SheetMark {
  int64_t sample = 0;  // where the mark stands
  std::string label;   // e.g. the pattern that starts there
};

struct SheetInput {
  std::string name;  // for the title line
  int32_t sampleRate = 44100;
  std::vector<float> samples;  // mono; multiplied by scale, 1.0 is full scale
  float scale = 1.0f;
  std::vector<SheetMark> marks;
};

struct SheetOptions {
  int width = 1600;
  int height = 900;
  double dbRange = 96.0;  // the colour scale runs from 0 dB down this far
  double minHz = 20.0;
  double maxHz = 0.0;  // 0: the Nyquist frequency
};

// The limits a command line checks its options against.
constexpr int kMinSheetWidth = 400;
constexpr int kMinSheetHeight = 300;
constexpr int kMaxSheetSide = 10000;
constexpr double kMinDbRange = 6.0;
constexpr double kMaxDbRange = 240.0;
constexpr double kMinSheetHz = 1.0;

// Why the options cannot draw a sheet of this input (an empty string when they can).
std::string CheckSheetOptions(const SheetOptions& options, int32_t sampleRate);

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

// A song's pattern boundaries in samples at a rate, labelled with the pattern names of its text.
std::vector<SheetMark> PatternMarks(const Song& song, const std::string& songText, int32_t sampleRate);

// The sheet of a render about to be made (a MIDI file's), waiting for its samples: named after
// the input's file, scaled from the tracker's range (32768 is full scale) with the render's gain.
SheetInput RenderSheet(const std::string& label, int32_t sampleRate, double gainDb);
// The sheet of a song about to be rendered, waiting for its samples as the machine writes them:
// named after the song's file, scaled from the tracker's range (32768 is full scale) with the
// render's gain, its pattern boundaries marked.
SheetInput SongSheet(const std::string& label, const std::string& songText, const Song& song, int32_t sampleRate,
                     double gainDb = 0.0);
