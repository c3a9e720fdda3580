// The window's colours, one palette for every part of it (the view, the strip of reports, the
// file chooser), and how a part paints with one.
#pragma once

#include <cairo.h>

struct Colour {
  double r, g, b;
};

constexpr Colour kBackground{0.11, 0.12, 0.14};
constexpr Colour kShade{0.09, 0.10, 0.12};  // what lies over the controls
constexpr Colour kPanel{0.16, 0.17, 0.20};
constexpr Colour kText{0.85, 0.87, 0.90};
constexpr Colour kBlue{0.35, 0.80, 0.95};   // the wave; what is lit or can be entered
constexpr Colour kRed{0.95, 0.40, 0.55};    // the shaped read; what went wrong
constexpr Colour kAmber{0.95, 0.65, 0.25};  // bars, and what may be chosen
constexpr Colour kGreen{0.35, 0.80, 0.45};
constexpr Colour kScarlet{0.95, 0.30, 0.25};
constexpr Colour kWhiteKey{0.78, 0.79, 0.82};
constexpr Colour kBlackKey{0.08, 0.08, 0.10};

inline void SetColour(cairo_t* cr, const Colour& c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}
