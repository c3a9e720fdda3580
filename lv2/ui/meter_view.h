// The strip along the foot of the instrument window: the tuning files' names, a level meter of the
// output's peak, and a keyboard of all 128 MIDI keys on which the keys the voices play are lit
// (bright while held, dim while they ring in their release). It shows what the plug-in reports on
// its notify port (lv2/notify_message.h); a report that is malformed or out of range changes
// nothing or shows as nothing. Drawn with cairo in the view's logical pixels. The UI thread only.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

#include "lv2/notify_message.h"

class MeterView {
 public:
  // Its height below the rest of the window, and its rows from its top, in logical pixels.
  static constexpr int kHeight = 64;
  static constexpr double kX = 12.0, kWidth = 708.0;
  static constexpr double kNamesY = 4.0, kNamesHeight = 16.0, kNameWidth = 348.0, kNameGap = 12.0;
  static constexpr double kMeterY = 24.0, kMeterHeight = 10.0, kMeterWidth = 620.0;
  static constexpr double kKeysY = 40.0, kKeysHeight = 20.0;
  // The meter's range: its left end and its right end, in dB of full scale.
  static constexpr double kFloorDb = -60.0, kCeilingDb = 6.0;

  // [UI thread] a message the host passes from the notify port; false when it is none.
  bool Receive(const void* message, uint32_t size, const NotifyUris& uris);
  void Show(const MeterReport& report);
  void Show(const TuningNames& names);

  // The middle of a key on the keyboard, from the strip's left; keys outside 0..127 have none (-1).
  static double KeyCentre(int key);

  bool Dirty() const { return dirty_; }
  // The strip with its top at y; clears Dirty().
  void Draw(cairo_t* cr, double y);

 private:
  void DrawNames(cairo_t* cr, double y) const;
  void DrawMeter(cairo_t* cr, double y) const;
  void DrawKeys(cairo_t* cr, double y) const;

  MeterReport meter_;
  // The names as drawn: printable UTF-8, whatever bytes came.
  std::string scale_, keyboard_;
  bool dirty_ = true;
};
