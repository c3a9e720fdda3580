// A number written by a printf format, for tickhost's messages, tables and picture labels.
#pragma once

#include <cstdio>
#include <string>

inline std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}
