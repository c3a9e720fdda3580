/*
 * Shows the view in an X11 window over a display connection of its own, and turns that window's
 * events into calls on the view. Open makes the connection, window and cairo surface that the
 * other methods share, and keeps the view's pointer without owning it. Pump, called again and
 * again, empties the event queue first and then repaints at most once, so a burst of motion costs
 * one frame. Close undoes Open, after which Pump only returns false.
 */
#include "lv2/ui/x11_window.h"

#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

#include <cstdlib>

namespace {

constexpr double kBaseDpi = 96.0;
// Motion is asked for only while button 1 is down, so the pointer merely passing over sends no
// Drag.
constexpr long kEventMask =
    ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask;
constexpr unsigned int kFineMask = ShiftMask | ControlMask;

}  // namespace

double X11Window::ScreenScale() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return 1.0;
  }
  double scale = 1.0;
  if (const char* resources = XResourceManagerString(display)) {
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value;
    // The value points into the database, so it is parsed before the database is destroyed.
    if (db != nullptr && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
      const double dpi = std::strtod(value.addr, nullptr);
      // Accepts 96 to 384, so 144 gives a scale of 1.5; text that is no number parses as 0 and
      // leaves 1.0.
      if (dpi >= kBaseDpi && dpi <= 4.0 * kBaseDpi) scale = dpi / kBaseDpi;
    }
    if (db != nullptr) XrmDestroyDatabase(db);
  }
  XCloseDisplay(display);
  return scale;
}

bool X11Window::Open(unsigned long parent, InstrumentView* view) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    return false;
  }
  view_ = view;
  const int screen = DefaultScreen(display_);
  const Window into = parent != 0 ? static_cast<Window>(parent) : RootWindow(display_, screen);
  const int w = view->PixelWidth();
  const int h = view->PixelHeight();
  XSetWindowAttributes attributes{};
  attributes.event_mask = kEventMask;
  attributes.background_pixel = BlackPixel(display_, screen);
  window_ = XCreateWindow(display_, into, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
  XStoreName(display_, window_, "zt morvenda2");
  // Its class names it apart from the host's windows of the same title, for a script to find it.
  char name[] = "morvenda2-ui";
  char className[] = "Morvenda2-ui";
  XClassHint classHint{name, className};
  XSetClassHint(display_, window_, &classHint);
  XSizeHints hints{};
  hints.flags = PMinSize | PBaseSize;
  hints.min_width = hints.base_width = w;
  hints.min_height = hints.base_height = h;
  XSetWMNormalHints(display_, window_, &hints);
  // Asks for a message when the user closes the window; without it the window manager may cut the
  // whole connection.
  deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display_, window_, &deleteWindow_, 1);
  surface_ = cairo_xlib_surface_create(display_, window_, DefaultVisual(display_, screen), w, h);
  XMapRaised(display_, window_);
  XFlush(display_);
  return true;
}

void X11Window::Close() {
  // The surface draws through the display, so it goes before the window and the connection. The
  // cleared members make a second call do nothing.
  if (surface_ != nullptr) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
  if (display_ != nullptr) {
    if (window_ != 0) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    display_ = nullptr;
    window_ = 0;
  }
}

void X11Window::Redraw() {
  // Drawn into a group first, so that the window never shows a half-drawn frame.
  cairo_t* cr = cairo_create(surface_);
  cairo_push_group(cr);
  view_->Draw(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
  XFlush(display_);
}

bool X11Window::Pump() {
  if (display_ == nullptr) {
    return false;
  }
  while (XPending(display_) > 0) {
    XEvent e;
    XNextEvent(display_, &e);
    switch (e.type) {
      // Only noted here: one repaint of the whole picture after the loop answers any number of
      // exposed areas.
      case Expose: exposed_ = true; break;
      // Cairo can't see the window change size and would go on clipping to the old one.
      case ConfigureNotify: cairo_xlib_surface_set_size(surface_, e.xconfigure.width, e.xconfigure.height); break;
      case ButtonPress:
        if (e.xbutton.button == Button1) {
          view_->Press(e.xbutton.x, e.xbutton.y, (e.xbutton.state & kFineMask) != 0,
                       static_cast<uint32_t>(e.xbutton.time));
        } else if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
          // X gives the wheel as buttons 4 (up) and 5 (down).
          view_->Scroll(e.xbutton.x, e.xbutton.y, e.xbutton.button == Button4 ? -1 : 1);
        }
        break;
      case MotionNotify: view_->Drag(e.xmotion.x, e.xmotion.y, (e.xmotion.state & kFineMask) != 0); break;
      case ButtonRelease:
        if (e.xbutton.button == Button1) view_->Release();
        break;
      case ClientMessage:
        // Returns at once, with later events unread and nothing redrawn; Idle passes this to the
        // host as 1.
        if (static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow_) return false;
        break;
      default: break;
    }
  }
  // Dirty also covers changes that came without an X event, such as a port value from the host.
  if (exposed_ || view_->Dirty()) {
    exposed_ = false;
    Redraw();
  }
  return true;
}
