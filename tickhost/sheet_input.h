// What a picture sheet shows and how it is asked for, without drawing it: tickhost fills these in
// and checks them, and the pictures module (picture_sheet.h) draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
