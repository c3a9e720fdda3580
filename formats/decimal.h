// A plain decimal number as the nearest double, for the readers that have checked its form already
// (digits with at most one point, an optional '-' before them). False when it is out of a double's
// range.
#pragma once

#include <string_view>

bool DecimalValue(std::string_view text, double* out);
