// The window's view drawn into an image without a display, for the tests to look at its pixels,
// and what it writes to the host.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "lv2/ui/instrument_view.h"

// The pixels of an area of the view, drawn at scale 1.
inline std::vector<uint32_t> Area(InstrumentView& view, int left, int top, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, view.PixelWidth(), view.PixelHeight());
  cairo_t* cr = cairo_create(surface);
  view.Draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint32_t> pixels;
  for (int y = top; y < top + height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = left; x < left + width; ++x) {
      pixels.push_back(row[x] & 0xffffff);
    }
  }
  cairo_surface_destroy(surface);
  return pixels;
}

// How many pixels two areas of one size differ in.
inline int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// The last port the view wrote, and how many writes there were.
struct Written {
  uint32_t port = 0;
  float value = 0.0f;
  int count = 0;
};

inline void Record(void* context, uint32_t port, float value) {
  auto* w = static_cast<Written*>(context);
  w->port = port;
  w->value = value;
  ++w->count;
}
