// Pitch from a rendered tone: the fundamental from the first and last upward zero crossings at or
// after `from`, each placed between its two samples by linear interpolation. Over a second of a
// sine-like tone this resolves better than 1e-5 relative.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

inline double ZeroCrossingFrequency(const std::vector<float>& x, size_t from, size_t to, double rate) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = from + 1; i < std::min(to, x.size()); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}
