// The window an X11 host embeds: our own small layer over Xlib and cairo's Xlib surface, on a
// display connection of its own, so that it shares nothing with the host's toolkit. Pump reads
// the window's events without blocking and hands the pointer to the view; the host calls it from
// its idle callback. The UI thread only.
#pragma once

#include <X11/Xlib.h>
#include <cairo.h>

#include "lv2/ui/instrument_view.h"

class X11Window {
 public:
  // The screen's scale from its Xft.dpi resource (96 dpi is 1), 1 when it has none.
  static double ScreenScale();

  // [UI set-up] a child of parent (the root window when it is 0), sized for the view and mapped.
  bool Open(unsigned long parent, InstrumentView* view);
  // [UI clean-up]
  void Close();
  ~X11Window() { Close(); }

  unsigned long Id() const { return window_; }
  // Handles what is pending; redraws when the view changed. False once the window is gone.
  bool Pump();

 private:
  void Redraw();

  Display* display_ = nullptr;
  Window window_ = 0;
  Atom deleteWindow_ = 0;
  cairo_surface_t* surface_ = nullptr;
  InstrumentView* view_ = nullptr;
  bool exposed_ = false;
};
