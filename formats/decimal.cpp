#include "formats/decimal.h"

#ifdef __EMSCRIPTEN__
#include <cerrno>
#include <cstdlib>
#include <string>
#else
#include <charconv>
#endif

bool DecimalValue(std::string_view text, double* out) {
#ifdef __EMSCRIPTEN__
  // Debian's emscripten's C++ library has no floating-point from_chars. Its C library's strtod is
  // correctly rounded as well, and a WebAssembly program has only the "C" locale, whose point is '.'.
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  *out = std::strtod(copy.c_str(), &end);
  return errno == 0 && end == copy.c_str() + copy.size();
#else
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return failure == std::errc() && end == text.data() + text.size();
#endif
}
