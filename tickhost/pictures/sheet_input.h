// What a picture sheet shows and how it is asked for, without drawing it: tickhost fills these in
// and checks them, and the pictures module (picture_sheet.h) draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/stft.h"

struct SheetMark {
  int64_t sample = 0;  // where the mark stands
  std::string label;   // e.g. the pattern that starts there
};

// What a sheet knows before its samples: they come after, mono, through a SheetDrawing.
struct SheetInput {
  std::string name;  // for the title line
  int32_t sampleRate = 44100;
  float scale = 1.0f;  // the samples are multiplied by it: 1.0 is full scale
  std::vector<SheetMark> marks;
};

struct SheetOptions {
  int width = 1600;
  int height = 900;
  double dbRange = kPictureDbRange;  // the colour scale runs from 0 dB down this far
  double minHz = kPictureMinHz;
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

// A sheet being drawn as its samples stream in (the pictures module makes one): it keeps a
// summary of them whose size does not grow with their number, and draws once at the end.
class SheetDrawing {
 public:
  virtual ~SheetDrawing() = default;
  virtual void Add(const float* samples, int64_t count) = 0;
  // Draws and writes the sheet; false with a one-line reason ("PATH: message").
  virtual bool Draw(const std::string& path, std::string* error) = 0;
};
