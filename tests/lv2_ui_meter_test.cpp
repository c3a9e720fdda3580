// The window's strip of the plug-in's reports, drawn into an image without a display: the notes
// the voices play light their keys, the peak fills the meter, the tuning files' names appear; and
// a report that is malformed or out of range draws without harm, as if it had not come (or with
// what of it is sound).
#include <cairo.h>
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lv2/notify_message.h"
#include "lv2/notify_writer.h"
#include "lv2/ui/instrument_view.h"
#include "tests/urid_table.h"

namespace {

// One map serves both the forge and kUris, so the types the forge writes, such as its floats and
// ints, carry the same numbers as the ones the view compares them with.
LV2_URID_Map map{nullptr, MapUri};
// Stands below map because objects at file scope are initialised in the order they are written,
// and this one calls through map.
const NotifyUris kUris = MapNotifyUris(&map);

// An atom as the host passes it to port_event: its bytes, in 64-bit words as hosts align them.
struct Message {
  // 512 words are 4096 bytes, zeroed; size says how many of them the message claims to hold, and a
  // case may set it apart from what the atom's header says.
  std::vector<uint64_t> words = std::vector<uint64_t>(512);
  uint32_t size = 0;
  const void* Data() const { return words.data(); }
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
  LV2_Atom* Atom() { return reinterpret_cast<LV2_Atom*>(words.data()); }
};

// Builds one atom in its own message. The forge keeps a raw pointer into message.words, so a
// copied Forged would go on writing into the original; Done hands out a copy of the message
// instead.
struct Forged {
  Message message;
  LV2_Atom_Forge forge;
  Forged() {
    lv2_atom_forge_init(&forge, &map);
    // The capacity is counted in bytes, 512 × 8 = 4096; the forge refuses a write that would pass
    // it.
    lv2_atom_forge_set_buffer(&forge, message.Bytes(), message.words.size() * sizeof(uint64_t));
  }
  Message Done() {
    // The total is the 8 bytes of the atom's header plus the body size that the forge has summed
    // up there.
    message.size = static_cast<uint32_t>(lv2_atom_total_size(message.Atom()));
    return message;
  }
};

// Lends its address when there are no keys: the element count is then 0, so its value is not
// copied into the message.
constexpr int32_t kNone = -1;

// Forges a meter report by hand, so that a case can hold values and element sizes that a
// MeterReport cannot. Bit v of held belongs to keys[v].
Message MeterMessage(float peak, const std::vector<int32_t>& keys, int32_t held,
                     uint32_t childSize = sizeof(int32_t)) {
  Forged f;
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_object(&f.forge, &frame, 0, kUris.meter);
  lv2_atom_forge_key(&f.forge, kUris.peak);
  lv2_atom_forge_float(&f.forge, peak);
  lv2_atom_forge_key(&f.forge, kUris.keys);
  // The keys' bytes go in as they are and only the declared element size changes. With childSize
  // 8, {60, 0, 60, 0} is 16 bytes and becomes 16 / 8 = 2 elements, still typed as 32-bit ints.
  lv2_atom_forge_vector(&f.forge, childSize, kUris.atomInt,
                        static_cast<uint32_t>(keys.size() * sizeof(int32_t) / childSize),
                        keys.empty() ? &kNone : keys.data());  // memcpy takes no null
  lv2_atom_forge_key(&f.forge, kUris.held);
  lv2_atom_forge_int(&f.forge, held);
  lv2_atom_forge_pop(&f.forge, &frame);
  return f.Done();
}

// The lengths are passed explicitly and the forge adds the closing null, so an empty name is still
// a property, of size 1, and bytes that are not UTF-8 go in unchanged.
Message NamesMessage(const std::string& scale, const std::string& keyboard) {
  Forged f;
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_object(&f.forge, &frame, 0, kUris.tuningFiles);
  lv2_atom_forge_key(&f.forge, kUris.scalaName);
  lv2_atom_forge_string(&f.forge, scale.data(), static_cast<uint32_t>(scale.size()));
  lv2_atom_forge_key(&f.forge, kUris.keyboardName);
  lv2_atom_forge_string(&f.forge, keyboard.data(), static_cast<uint32_t>(keyboard.size()));
  lv2_atom_forge_pop(&f.forge, &frame);
  return f.Done();
}

// The plug-in's own report, as its writer puts it into the notify port: the event's body.
Message Written(const MeterReport& report) {
  Forged f;
  LV2_Atom_Forge_Frame sequence;
  // The head opens a sequence because WriteMeter writes an event, and an event has its place
  // inside one.
  lv2_atom_forge_sequence_head(&f.forge, &sequence, 0);
  WriteMeter(&f.forge, kUris, report);
  lv2_atom_forge_pop(&f.forge, &sequence);
  // An event is a time stamp followed by an atom. Receive takes the atom alone, so the copy below
  // starts at the event's body and leaves the stamp behind.
  const auto* event = lv2_atom_sequence_begin(&reinterpret_cast<LV2_Atom_Sequence*>(f.message.Bytes())->body);
  Message m;
  m.size = static_cast<uint32_t>(lv2_atom_total_size(&event->body));
  // It fits, since the event came out of a message with the same 4096 bytes, and it puts the atom
  // at the start of aligned words.
  std::memcpy(m.Bytes(), &event->body, m.size);
  return m;
}

// Takes the message by value, so the change damages a copy. The parameter is a plain function
// pointer, so the lambdas given to it cannot capture.
Message Changed(Message m, void (*change)(Message&)) {
  change(m);
  return m;
}

// The strip of a view drawn at scale 1, and whether cairo drew it without an error.
struct Strip {
  // The rows are kept apart so that a case can tell which of them a report changed.
  std::vector<uint32_t> names, meter, keys;
  cairo_status_t status;
};

// Returns the rectangle row by row from the top. It checks no bounds, so the rectangle must lie
// within the image.
std::vector<uint32_t> Pixels(cairo_surface_t* surface, double left, double top, double width, double height) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // The stride is in bytes and may include padding at the end of a row, so rows are stepped by it
  // and not by the width.
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint32_t> pixels;
  for (int y = static_cast<int>(top); y < static_cast<int>(top + height); ++y) {
    for (int x = static_cast<int>(left); x < static_cast<int>(left + width); ++x) {
      // RGB24 leaves the upper 8 bits of each pixel undefined; without the mask two equal drawings
      // could compare as different.
      pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff);
    }
  }
  return pixels;
}

Strip Draw(InstrumentView& view) {
  using M = MeterView;
  // The image has the view's own pixel size. The areas read below are in unscaled units, so they
  // match the image only at scale 1.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, view.PixelWidth(), view.PixelHeight());
  cairo_t* cr = cairo_create(surface);
  view.Draw(cr);
  Strip s;
  // Read before cairo_destroy, after which cr is no longer valid. An error in cairo sticks to the
  // context, so one look at the end covers the whole drawing.
  s.status = cairo_status(cr);
  cairo_destroy(cr);
  // cairo may hold back drawing; the flush completes it before the pixels are read directly.
  cairo_surface_flush(surface);
  // The strip is the lowest M::kHeight of the window, and the offsets of its rows count from its
  // own top.
  const double top = InstrumentView::kHeight - M::kHeight;
  s.names = Pixels(surface, M::kX, top + M::kNamesY, 2 * M::kNameWidth + M::kNameGap, M::kNamesHeight);
  s.meter = Pixels(surface, M::kX, top + M::kMeterY, M::kMeterWidth, M::kMeterHeight);
  s.keys = Pixels(surface, M::kX, top + M::kKeysY, M::kWidth, M::kKeysHeight);
  cairo_surface_destroy(surface);
  return s;
}

// A peak of 0.5 is 20 × log10(0.5) = -6.02 dB. The note sits in voice 3 rather than 0, so a mix-up
// between a voice's key and its held bit would show.
MeterReport HeldC4() {
  MeterReport r;
  r.peak = 0.5f;
  r.keys[3] = 60;
  r.held = 1 << 3;
  return r;
}

}  // namespace

TEST(MeterStrip, ShowsWhatTheReportsSayAndNothingOfWhatIsMalformed) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct ReportCase {
    const char* what;
    Message message;
    bool received;            // a report, of whatever content
    bool keys, meter, names;  // its row differs from a view that had no report
  };
  const std::vector<int32_t> c4 = {60};
  // A bad value costs only itself: with a NaN peak and the keys 200, -7, 128 and -1 the report
  // still counts as received, yet no row changes, although each held bit is set. The 64-bit keys
  // contain 60, which would light up if they were read as 32-bit ints. Forty times key 60 is more
  // than the voices, and still lights that key.
  const ReportCase cases[] = {
      {"the plug-in's report of a held C4 at -6 dB", Written(HeldC4()), true, true, true, false},
      {"a C4 ringing in its release", MeterMessage(0.01f, c4, 0), true, true, true, false},
      {"silence", MeterMessage(0.0f, {-1, -1}, 0), true, false, false, false},
      {"a NaN peak, keys out of range", MeterMessage(nan, {200, -7, 128, -1}, 0xffff), true, false, false, false},
      {"an infinite peak", MeterMessage(inf, {}, 0), true, false, false, false},
      {"a negative peak", MeterMessage(-0.5f, {}, 0), true, false, false, false},
      {"keys of 64 bits", MeterMessage(0.0f, {60, 0, 60, 0}, 1, 8), true, false, false, false},
      {"more keys than voices", MeterMessage(0.0f, std::vector<int32_t>(40, 60), 0), true, true, false, false},
      {"an object longer than its message", Changed(Written(HeldC4()), [](Message& m) { m.Atom()->size += 64; }),
       false, false, false, false},
      {"a message shorter than an atom's header", Changed(Written(HeldC4()), [](Message& m) { m.size = 4; }),
       false, false, false, false},
      {"a property longer than its object",
       Changed(Written(HeldC4()),
               [](Message& m) {
                 // The peak's value: after the object's header and the property's key and context.
                 reinterpret_cast<LV2_Atom*>(m.Bytes() + sizeof(LV2_Atom_Object) + 8)->size = 1u << 30;
               }),
       true, false, false, false},
      {"an object of another type",
       Changed(Written(HeldC4()),
               [](Message& m) { reinterpret_cast<LV2_Atom_Object*>(m.Bytes())->body.otype = kUris.patchGet; }),
       false, false, false, false},
      {"an integer, not an object", Changed(Written(HeldC4()), [](Message& m) { m.Atom()->type = kUris.atomInt; }),
       false, false, false, false},
      {"the names", NamesMessage("a-up.scl", "white.kbm"), true, false, false, true},
      {"a name that is not UTF-8", NamesMessage("caf\xe9\xff\x80\x01.scl", ""), true, false, false, true},
      {"a name longer than a report holds", NamesMessage(std::string(5000, 'x'), std::string(300, '\xe9')), true,
       false, false, true},
      {"no names", NamesMessage("", ""), true, false, false, false},
  };
  InstrumentView blank(48000.0, 1.0, nullptr, nullptr);
  const Strip before = Draw(blank);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstrumentView view(48000.0, 1.0, nullptr, nullptr);
    // The first drawing clears the dirty flag, so that Dirty below tells what Receive did and not
    // that the view is new.
    Draw(view);
    EXPECT_EQ(view.Meter().Receive(c.message.Data(), c.message.size, kUris), c.received);
    // A report that changes nothing visible, such as silence, still asks for a redraw; a refused
    // one does not.
    EXPECT_EQ(view.Dirty(), c.received);
    const Strip after = Draw(view);
    EXPECT_EQ(after.status, CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(after.keys != before.keys, c.keys);
    EXPECT_EQ(after.meter != before.meter, c.meter);
    EXPECT_EQ(after.names != before.names, c.names);
  }
  InstrumentView view(48000.0, 1.0, nullptr, nullptr);
  // The size claims 64 bytes, so the null pointer itself has to be what refuses the message.
  EXPECT_FALSE(view.Meter().Receive(nullptr, 64, kUris));
}

TEST(MeterStrip, ANoteLightsItsOwnKey) {
  struct KeyCase {
    int key;
    bool held;
  };
  // Both ends of the key range, a white and a black key side by side, and a note that is no longer
  // held but still named by its voice.
  const KeyCase cases[] = {{0, true}, {60, true}, {61, true}, {127, true}, {69, false}};
  InstrumentView blank(48000.0, 1.0, nullptr, nullptr);
  const Strip before = Draw(blank);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << (c.held ? " held" : " released"));
    InstrumentView view(48000.0, 1.0, nullptr, nullptr);
    MeterReport report;
    // Uses the last voice, 15, whose held flag is the top bit of sixteen.
    report.keys[15] = static_cast<int8_t>(c.key);
    report.held = c.held ? 1 << 15 : 0;
    view.Meter().Show(report);
    const Strip after = Draw(view);
    // The lit pixels lie within the key's own width around its middle (a white key is 9.4 px).
    const double centre = MeterView::KeyCentre(c.key);
    int lit = 0, outside = 0;
    for (size_t i = 0; i < after.keys.size(); ++i) {
      if (after.keys[i] == before.keys[i]) continue;
      ++lit;
      // The row was stored line by line, so the remainder by the width is the pixel's column; 0.5
      // more is its middle.
      const double x = static_cast<double>(i % static_cast<size_t>(MeterView::kWidth));
      // 6 px is half a white key, 4.7 px, and a margin of 1.3 px for blurred edges.
      outside += std::fabs(x + 0.5 - centre) > 6.0;
    }
    // Without a least number of lit pixels, a key that is not drawn would also pass the check for
    // pixels outside.
    EXPECT_GT(lit, 20);
    EXPECT_EQ(outside, 0);
  }
  // Keys run from 0 to 127; just beyond either end the answer is -1, which is no position on the
  // strip.
  EXPECT_EQ(MeterView::KeyCentre(128), -1.0);
  EXPECT_EQ(MeterView::KeyCentre(-1), -1.0);
}

TEST(MeterStrip, TheViewIgnoresTheNotifyPortAsAControl) {
  InstrumentView view(48000.0, 1.0, nullptr, nullptr);
  view.SetPort(kPortNotify, 1.0f);  // no control's value to write
  // Reads each control back, since a value let through for the notify port could have landed in
  // one of them.
  for (uint32_t port = kFirstControlPort; port < kControlPortsEnd; ++port) {
    EXPECT_EQ(view.Port(port), Control(port).defaultValue) << "port " << port;
  }
}
