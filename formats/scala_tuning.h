// The machine's tuning (hostkit/tuning.h) made from a Scala scale and an optional keyboard map,
// when the twelve names can play them exactly: a 12-note scale repeating at the octave 2/1, mapped
// so that every key of a name needs the same offset, within the attributes' range. Anything else
// is refused with why, as "FILE:LINE: message". Pure: the texts come in, the values or the errors
// go out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hostkit/tuning.h"

// A file's name for messages and its text.
struct TuningText {
  std::string_view label;
  std::string_view text;
};

struct TuningReading {
  Tuning tuning;
  std::vector<std::string> errors;  // "FILE:LINE: message"; the tuning is valid only without any
};

// The scale a keyboard map places when no scale was given: the machine's own tuning.
extern const TuningText kEqualScale;

// Without a keyboard map degree 0 of the scale is C and C keeps its pitch; with one, the map's
// middle key takes degree 0 and its reference key the given frequency.
TuningReading TuningFromScala(const TuningText& scale, const TuningText* keyboard);
