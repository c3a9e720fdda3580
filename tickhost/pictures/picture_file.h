// A picture file drawn with cairo: PNG, SVG or PDF, chosen by the file's extension. Drawing happens
// in pixels whatever the kind; the vector kinds take one pixel as one point. The file is put in
// place as every output is (output_file.h): an existing picture is replaced only by a complete one.
#pragma once

#include <string>

#include "analysis/level_colours.h"
#include "tickhost/output_file.h"
#include "tickhost/pictures/picture_kind.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class PictureFile {
 public:
  PictureFile() = default;
  ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  // Starts a picture of width x height pixels; false with a one-line reason.
  bool Open(const std::string& path, int width, int height, std::string* error);
  cairo_t* Cairo() const { return cairo_; }
  // Writes what was drawn and puts the file in place; false with a reason.
  bool Finish(std::string* error);

 private:
  void Close();

  std::string path_;
  OutputFile output_;
  PictureKind kind_ = PictureKind::kPng;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cairo_ = nullptr;
};

// Held by a command for as long as it draws: its end releases the caches cairo and fontconfig
// keep for the process, so that leak checkers see only the command's own memory. One at a time.
class PictureSession {
 public:
  PictureSession() = default;
  ~PictureSession();
  PictureSession(const PictureSession&) = delete;
  PictureSession& operator=(const PictureSession&) = delete;
};

// Text drawn at (x, y) with the given alignment: 0 left, 0.5 centre, 1 right of x; y is the
// baseline. The sheets' one font: sans-serif at size pixels.
void DrawText(cairo_t* cairo, double x, double y, double align, double size, const std::string& text);

// The sheets' other colours: light lines and text on a dark ground.
constexpr Rgb kSheetBackground = {0.09, 0.09, 0.10};
constexpr Rgb kSheetPanel = {0.0, 0.0, 0.02};
constexpr Rgb kSheetText = {0.85, 0.85, 0.85};
constexpr Rgb kSheetWave = {0.45, 0.80, 0.85};
