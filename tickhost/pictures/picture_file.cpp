#include "tickhost/pictures/picture_file.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

namespace {

struct ColourStop {
  double level;
  Rgb colour;
};

// Dark to bright through violet, red and yellow: even steps of level read as even steps of light.
const ColourStop kScale[] = {
    {0.00, {0.00, 0.00, 0.02}}, {0.20, {0.16, 0.04, 0.34}}, {0.40, {0.47, 0.11, 0.43}},
    {0.60, {0.78, 0.24, 0.31}}, {0.80, {0.97, 0.56, 0.09}}, {1.00, {0.99, 1.00, 0.64}},
};

// cairo's writer for every kind: the bytes go to the OutputFile, which keeps why a write failed.
cairo_status_t WriteOut(void* output, const unsigned char* data, unsigned int length) {
  return static_cast<OutputFile*>(output)->Write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

PictureFile::~PictureFile() { Close(); }

void PictureFile::Close() {
  if (cairo_ != nullptr) cairo_destroy(cairo_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  cairo_ = nullptr;
  surface_ = nullptr;
}

bool PictureFile::Open(const std::string& path, int width, int height, std::string* error) {
  Close();
  output_.Discard();
  path_ = path;
  if (!CheckPicturePath(path, error)) return false;
  PictureKindOf(path, &kind_);
  if (!output_.Open(path, error)) return false;
  switch (kind_) {
    case PictureKind::kPng: surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height); break;
    case PictureKind::kSvg:
      surface_ = cairo_svg_surface_create_for_stream(WriteOut, &output_, width, height);
      break;
    case PictureKind::kPdf:
      surface_ = cairo_pdf_surface_create_for_stream(WriteOut, &output_, width, height);
      break;
  }
  const cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = path + ": " + cairo_status_to_string(status);
    Close();
    output_.Discard();
    return false;
  }
  cairo_ = cairo_create(surface_);
  return true;
}

bool PictureFile::Finish(std::string* error) {
  cairo_status_t status = cairo_status(cairo_);
  if (status == CAIRO_STATUS_SUCCESS && kind_ == PictureKind::kPng) {
    status = cairo_surface_write_to_png_stream(surface_, WriteOut, &output_);
  }
  // The vector kinds write the rest of their file when the surface finishes.
  if (status == CAIRO_STATUS_SUCCESS) {
    cairo_surface_finish(surface_);
    status = cairo_surface_status(surface_);
  }
  Close();
  if (status != CAIRO_STATUS_SUCCESS) {
    // cairo says only "error while writing to output stream"; the system says why.
    *error = output_.WriteFailed() ? output_.WriteFailure() : path_ + ": " + cairo_status_to_string(status);
    output_.Discard();
    return false;
  }
  return output_.Commit(error);
}

PictureSession::~PictureSession() {
  cairo_debug_reset_static_data();
  FcFini();
}

void DrawText(cairo_t* cairo, double x, double y, double align, double size, const std::string& text) {
  cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cairo, text.c_str(), &extents);
  cairo_move_to(cairo, x - align * extents.x_advance, y);
  cairo_show_text(cairo, text.c_str());
}

Rgb LevelColour(double level) {
  level = std::clamp(level, 0.0, 1.0);
  const int last = static_cast<int>(std::size(kScale)) - 1;
  int k = 0;
  while (k + 1 < last && level > kScale[k + 1].level) ++k;
  const ColourStop& a = kScale[k];
  const ColourStop& b = kScale[k + 1];
  const double t = (level - a.level) / (b.level - a.level);
  return {a.colour.r + t * (b.colour.r - a.colour.r), a.colour.g + t * (b.colour.g - a.colour.g),
          a.colour.b + t * (b.colour.b - a.colour.b)};
}
