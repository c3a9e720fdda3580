// Reads the two Scala tuning files as the format defines them: a .scl scale (a description line,
// the number of notes, then one pitch per line, in cents when it holds a period, else a ratio;
// lines starting with '!' are comments) and a .kbm keyboard map (map size, first and last key
// retuned, the key of degree 0, the reference key and its frequency, the formal octave's degree,
// then one scale degree or 'x' per key of the pattern). Text in, values or every error out, each
// with its line; nothing here touches files, so any bytes can be fed in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hostkit/input_file.h"

struct ScalaError {
  int line = 0;  // from 1
  std::string message;
};

// "FILE:LINE: message", the name made printable.
std::string FormatScalaError(std::string_view file, const ScalaError& error);

// Files larger than this are refused, as the format allows; no real scale or map comes near.
constexpr int kMaxScalaNotes = 1024;
constexpr int kMaxMapSize = 1024;
constexpr int kMaxMidiKey = 127;
constexpr int kUnmappedKey = -1;  // a mapping entry written 'x'
// Far beyond any scale or map the reader accepts (1024 notes or keys of a line each).
constexpr InputLimit kScalaFileLimit{size_t{1} << 20, "a Scala file"};

struct ScalaScale {
  std::string description;
  int countLine = 0;                    // the line holding the number of notes
  std::vector<double> cents;            // degrees 1 to N above the implicit 1/1; the last is the period
  std::vector<std::string> pitchTexts;  // as written, for messages
  std::vector<int> pitchLines;
  int lastLine = 0;  // the file's last line, where something missing is reported
};

struct ScaleReading {
  ScalaScale scale;
  std::vector<ScalaError> errors;  // in the order of the text; the scale is valid only without any
};

ScaleReading ReadScalaScale(std::string_view text);

struct KeyboardMap {
  int size = 0;  // 0: linear, key k plays degree k - middle
  int firstKey = 0;
  int lastKey = kMaxMidiKey;
  int middleKey = 60;     // the key of degree 0
  int referenceKey = 60;  // the key whose frequency is given
  double referenceHz = 0.0;
  int octaveDegree = 0;      // the degree whose interval separates repeats of the map; 0: the period
  std::vector<int> mapping;  // scale degree of each key of the pattern, or kUnmappedKey
  std::vector<int> mappingLines;
  // Where each of the seven header values is written, in the file's order.
  int sizeLine = 0, firstLine = 0, lastLine = 0, middleLine = 0, referenceLine = 0, frequencyLine = 0,
      octaveLine = 0;
  int endLine = 0;  // the file's last line
};

struct KeyboardMapReading {
  KeyboardMap map;
  std::vector<ScalaError> errors;
};

KeyboardMapReading ReadKeyboardMap(std::string_view text);
