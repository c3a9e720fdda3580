#include "lv2/ui/meter_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "hostkit/printable_text.h"
#include "lv2/ui/palette.h"

namespace {

constexpr int kKeys = 128;
constexpr int kWhiteKeys = 75;  // ten octaves of seven, and C to G of the eleventh
// Each note name's white key within its octave, or for a black key the white key below it.
constexpr int kWhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr bool kBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
constexpr double kWhiteWidth = MeterView::kWidth / kWhiteKeys;
constexpr double kBlackWidth = kWhiteWidth * 0.6;
constexpr double kBlackHeight = MeterView::kKeysHeight * 0.6;
constexpr double kWarnDb = -6.0;  // the meter turns amber above it, red above full scale

constexpr Colour kLit = kBlue;
constexpr Colour kGood = kGreen;
constexpr Colour kWarn = kAmber;
constexpr Colour kOver = kScarlet;

double KeyLeft(int key) {
  const int white = key / 12 * 7 + kWhiteIndex[key % 12];
  return kBlack[key % 12] ? (white + 1) * kWhiteWidth - kBlackWidth / 2.0 : white * kWhiteWidth;
}

}  // namespace

bool MeterView::Receive(const void* message, uint32_t size, const NotifyUris& uris) {
  MeterReport meter;
  TuningNames names;
  switch (ReadNotify(message, size, uris, &meter, &names)) {
    case NotifyKind::kMeter: Show(meter); return true;
    case NotifyKind::kNames: Show(names); return true;
    case NotifyKind::kNone: break;
  }
  return false;
}

void MeterView::Show(const MeterReport& report) {
  meter_ = report;
  dirty_ = true;
}

void MeterView::Show(const TuningNames& names) {
  // Terminated within their fields, as ReadNotify leaves them; a name made printable may grow,
  // and is clipped where drawn.
  scale_ = PrintableText(std::string_view(names.scale, strnlen(names.scale, kNameBytes)));
  keyboard_ = PrintableText(std::string_view(names.keyboard, strnlen(names.keyboard, kNameBytes)));
  dirty_ = true;
}

double MeterView::KeyCentre(int key) {
  if (key < 0 || key >= kKeys) return -1.0;
  return KeyLeft(key) + (kBlack[key % 12] ? kBlackWidth : kWhiteWidth) / 2.0;
}

void MeterView::DrawNames(cairo_t* cr, double y) const {
  // Without a scale a keyboard map maps the equal-tempered one; without both the controls tune.
  const std::string scale = !scale_.empty() ? scale_ : (!keyboard_.empty() ? "12-tone equal" : "none");
  const std::string keyboard = !keyboard_.empty() ? keyboard_ : "none";
  const std::string texts[2] = {"Scala tuning: " + scale, "Keyboard map: " + keyboard};
  for (int n = 0; n < 2; ++n) {
    const double left = kX + n * (kNameWidth + kNameGap);
    SetColour(cr, kPanel);
    cairo_rectangle(cr, left, y + kNamesY, kNameWidth, kNamesHeight);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_rectangle(cr, left, y + kNamesY, kNameWidth - 4.0, kNamesHeight);
    cairo_clip(cr);
    SetColour(cr, kText);
    cairo_move_to(cr, left + 6.0, y + kNamesY + 12.0);
    cairo_show_text(cr, texts[n].c_str());
    cairo_restore(cr);
  }
}

void MeterView::DrawMeter(cairo_t* cr, double y) const {
  const double top = y + kMeterY;
  SetColour(cr, kPanel);
  cairo_rectangle(cr, kX, top, kMeterWidth, kMeterHeight);
  cairo_fill(cr);
  const double db = meter_.peak > 0.0f ? 20.0 * std::log10(meter_.peak) : -INFINITY;
  const double fraction = std::clamp((db - kFloorDb) / (kCeilingDb - kFloorDb), 0.0, 1.0);
  SetColour(cr, db > 0.0 ? kOver : db > kWarnDb ? kWarn : kGood);
  cairo_rectangle(cr, kX, top, kMeterWidth * fraction, kMeterHeight);
  cairo_fill(cr);
  // Full scale, marked on the bar.
  const double zero = kX + kMeterWidth * (0.0 - kFloorDb) / (kCeilingDb - kFloorDb);
  SetColour(cr, kText, 0.5);
  cairo_rectangle(cr, zero, top, 1.0, kMeterHeight);
  cairo_fill(cr);
  char text[32];
  if (db > kFloorDb) {
    std::snprintf(text, sizeof text, "%.1f dB", db);
  } else {
    std::snprintf(text, sizeof text, "below %.0f dB", kFloorDb);
  }
  SetColour(cr, kText);
  cairo_move_to(cr, kX + kMeterWidth + 8.0, top + 9.0);
  cairo_show_text(cr, text);
}

void MeterView::DrawKeys(cairo_t* cr, double y) const {
  // The keys' state: 2 held, 1 ringing in its release, 0 silent.
  int lit[kKeys] = {};
  for (int v = 0; v < kReportedVoices; ++v) {
    const int key = meter_.keys[v];
    if (key < 0 || key >= kKeys) continue;
    lit[key] = std::max(lit[key], (meter_.held >> v & 1) != 0 ? 2 : 1);
  }
  const double top = y + kKeysY;
  for (int pass = 0; pass < 2; ++pass) {  // the black keys over the white ones
    for (int key = 0; key < kKeys; ++key) {
      const bool black = kBlack[key % 12];
      if (black != (pass == 1)) continue;
      const double width = black ? kBlackWidth : kWhiteWidth - 1.0;
      const double height = black ? kBlackHeight : kKeysHeight;
      SetColour(cr, black ? kBlackKey : kWhiteKey);
      cairo_rectangle(cr, kX + KeyLeft(key), top, width, height);
      cairo_fill(cr);
      if (lit[key] > 0) {
        SetColour(cr, kLit, lit[key] == 2 ? 1.0 : 0.45);
        cairo_rectangle(cr, kX + KeyLeft(key), top, width, height);
        cairo_fill(cr);
      }
    }
  }
}

void MeterView::Draw(cairo_t* cr, double y) {
  DrawNames(cr, y);
  DrawMeter(cr, y);
  DrawKeys(cr, y);
  dirty_ = false;
}
