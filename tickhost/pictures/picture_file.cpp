/*
 * Draws a picture through cairo and puts it on disk as PNG, SVG or PDF. PictureFile::Open creates
 * the surface and context, the caller draws on them, and Finish writes the picture and commits it.
 * Bytes reach the file through WriteOut, during drawing or at the end for the vector kinds and in
 * Finish for PNG. A failure in cairo discards the output instead of committing it.
 */
#include "tickhost/pictures/picture_file.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

namespace {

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
    // Destroying a vector surface can still send bytes to output_, so the surface goes before the
    // output is discarded.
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
    // cairo_surface_finish returns nothing; a failed last write shows only in the surface's
    // status, which must be read before Close drops the surface.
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
  // cairo's font caches hold fontconfig objects, so they are emptied before FcFini. Every cairo
  // object, a PictureFile's included, must be gone by then.
  cairo_debug_reset_static_data();
  FcFini();
}

void DrawText(cairo_t* cairo, double x, double y, double align, double size, const std::string& text) {
  cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cairo, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cairo, text.c_str(), &extents);
  // With align 0.5, a text 40 pixels wide starts 20 pixels left of x.
  cairo_move_to(cairo, x - align * extents.x_advance, y);
  cairo_show_text(cairo, text.c_str());
}
