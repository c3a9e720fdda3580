// The bits of a value read as another type of the same size, as std::bit_cast gives them; by
// memcpy, since the C++ library of Debian's emscripten (3.1.6) has no std::bit_cast.
#pragma once

#include <cstring>
#include <type_traits>

template <typename To, typename From>
To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
                std::is_trivially_copyable_v<From>);
  To to;
  std::memcpy(&to, &from, sizeof(to));
  return to;
}
