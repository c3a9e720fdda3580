// Fuzzes the Scala reader: any bytes, read as a .scl scale and as a .kbm keyboard map and made
// into a tuning, give values or errors, never a crash or a hang. The input is a scale, or a scale
// and a map separated by the first NUL byte. An error must name a line of its file and say
// something without control bytes; a tuning without errors must lie within the machine's range.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/scala.h"
#include "formats/scala_tuning.h"
#include "hostkit/tuning.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

int LineCount(std::string_view text) {
  int lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

void CheckMessage(const std::string& message) {
  if (message.empty()) Fail("error without a message");
  for (char c : message) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) Fail("control byte in a message");
  }
}

void CheckErrors(const std::vector<ScalaError>& errors, std::string_view text) {
  for (const ScalaError& error : errors) {
    if (error.line < 1 || error.line > LineCount(text)) Fail("error outside the text");
    CheckMessage(error.message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view scale = input.substr(0, split);
  const std::string_view map = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const ScaleReading scaleReading = ReadScalaScale(scale);
  CheckErrors(scaleReading.errors, scale);
  if (scaleReading.errors.empty() && scaleReading.scale.cents.size() > kMaxScalaNotes) Fail("too many notes");
  const KeyboardMapReading mapReading = ReadKeyboardMap(map);
  CheckErrors(mapReading.errors, map);

  const TuningText keyboard{"t.kbm", map};
  const TuningReading tuning =
      TuningFromScala({"t.scl", scale}, split == std::string_view::npos ? nullptr : &keyboard);
  for (const std::string& error : tuning.errors) {
    if (error.rfind("t.scl:", 0) != 0 && error.rfind("t.kbm:", 0) != 0) Fail("error without its file");
    CheckMessage(error);
  }
  if (tuning.errors.empty()) {
    for (int32_t value : tuning.tuning.attributes) {
      if (value < kAttributeMinimum || value > kAttributeMaximum) Fail("offset beyond the machine's range");
    }
  }
  return 0;
}
