// The instrument window's view, drawn into an image without a display: the wave area holds a
// drawing that follows Waveform, and the pointer and the host move the controls.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "hostkit/presets.h"
#include "lv2/ports.h"
#include "lv2/synth_plugin.h"
#include "lv2/ui/instrument_view.h"
#include "tests/view_pixels.h"

namespace {

// cairo and fontconfig keep their font caches for the process; freed at its end, so that the
// leak checker sees only what the view itself keeps. The UI library cannot do this: its host
// may draw with cairo too.
class FontCaches : public testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
const testing::Environment* const kFontCaches = testing::AddGlobalTestEnvironment(new FontCaches);

std::vector<uint32_t> WaveArea(InstrumentView& view) {
  using V = InstrumentView;
  return Area(view, V::kWaveX, V::kWaveY, V::kWaveWidth, V::kWaveHeight);
}
std::vector<uint32_t> EnvelopeArea(InstrumentView& view) {
  using V = InstrumentView;
  return Area(view, V::kWaveX, V::kEnvelopeY, V::kEnvelopeWidth, V::kEnvelopeHeight);
}

// Where the slider of a control port lies: its slot's bar, in the view's grid of four columns.
struct Point {
  double x, y;
};
Point SliderStart(uint32_t port) {
  const int slot = static_cast<int>(port - kFirstControlPort);
  using V = InstrumentView;
  return {V::kSlotX + (slot % V::kColumns) * (V::kSlotWidth + V::kSlotGap) + 2.0,
          V::kSlotY + (slot / V::kColumns) * V::kSlotHeight + V::kBarY + 4.0};
}

}  // namespace

TEST(InstrumentView, DrawsTheWaveAndRedrawsItWhenWaveformMoves) {
  InstrumentView view(48000.0, 1.0, nullptr, nullptr);
  const std::vector<uint32_t> first = WaveArea(view);
  int background = 0;
  for (uint32_t p : first) background += p == first[0];
  // A drawn cycle covers a good part of the area; an empty panel would be one colour.
  EXPECT_LT(background, static_cast<int>(first.size()) * 19 / 20);

  view.SetPort(kPortWaveform, 190.0f);
  EXPECT_TRUE(view.Dirty());
  const std::vector<uint32_t> second = WaveArea(view);
  EXPECT_GT(Differing(first, second), 200);
}

TEST(InstrumentView, ShowsTheReadAtShape) {
  InstrumentView view(48000.0, 1.0, nullptr, nullptr);
  const std::vector<uint32_t> first = WaveArea(view);
  view.SetPort(kPortShape, 100.0f);
  EXPECT_GT(Differing(first, WaveArea(view)), 200);
}

TEST(InstrumentView, RedrawsTheEnvelopeAsItsControlsMove) {
  struct EnvelopeCase {
    uint32_t port;
    float value;
  };
  const EnvelopeCase cases[] = {{kPortAttack, 127.0f}, {kPortDecay, 128.0f}, {kPortRelease, 120.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " value " << c.value);
    InstrumentView view(48000.0, 1.0, nullptr, nullptr);
    const std::vector<uint32_t> first = EnvelopeArea(view);
    view.SetPort(c.port, c.value);
    EXPECT_GT(Differing(first, EnvelopeArea(view)), 200);
  }
}

TEST(InstrumentView, HostileHostValuesDrawAsTheirClampedControl) {
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), -1e30f, 1e30f};
  for (uint32_t port = kFirstControlPort; port < kControlPortsEnd; ++port) {
    for (float v : values) {
      SCOPED_TRACE(testing::Message() << "port " << port << " value " << v);
      InstrumentView view(std::numeric_limits<double>::quiet_NaN(), 1e9, nullptr, nullptr);
      view.SetPort(port, v);
      EXPECT_EQ(view.Port(port), ControlValue(Control(port), v));
      EXPECT_FALSE(WaveArea(view).empty());
    }
  }
  InstrumentView view(48000.0, 1.0, nullptr, nullptr);
  view.SetPort(kPortCount, 1.0f);  // not a control port: ignored
  view.SetPort(kPortEvents, 1.0f);
}

TEST(InstrumentView, DragWritesThePortFinerWithTheModifierAndDoubleClickResets) {
  Written written;
  InstrumentView view(48000.0, 1.0, &Record, &written);
  const Point p = SliderStart(kPortWaveform);
  view.Press(p.x, p.y, false, 1000);
  view.Drag(p.x + 84.0, p.y, false);  // half the bar: half the range
  EXPECT_EQ(written.port, kPortWaveform);
  const float coarse = written.value;
  EXPECT_NEAR(coarse - Control(kPortWaveform).defaultValue, 127.0f, 1.0f);
  view.Release();

  view.Press(p.x, p.y, true, 5000);
  view.Drag(p.x + 84.0, p.y, true);
  EXPECT_NEAR(written.value - coarse, 12.7f, 1.0f);
  view.Release();

  view.Press(p.x, p.y, false, 9000);
  view.Release();
  view.Press(p.x, p.y, false, 9200);
  EXPECT_EQ(written.value, Control(kPortWaveform).defaultValue);
  EXPECT_EQ(view.Port(kPortWaveform), Control(kPortWaveform).defaultValue);
}

// Every port the view wrote, last value first.
struct AllWritten {
  float value[kPortCount] = {};
  bool written[kPortCount] = {};
};
void RecordAll(void* context, uint32_t port, float value) {
  auto* w = static_cast<AllWritten*>(context);
  w->value[port] = value;
  w->written[port] = true;
}

TEST(InstrumentView, PresetButtonsWriteTheFactoryPresetsInTurn) {
  using V = InstrumentView;
  AllWritten written;
  InstrumentView view(48000.0, 1.0, &RecordAll, &written);
  const double y = V::kPresetY + V::kPresetHeight / 2.0;
  const double next = V::kPresetX + V::kPresetWidth - V::kPresetButton / 2.0;
  const double previous = V::kPresetX + V::kPresetButton / 2.0;
  const auto presets = FactoryPresets();
  struct Step {
    double x;
    size_t expected;
  };
  // From no preset the next one is the first, and the previous one wraps to the last.
  const Step steps[] = {{next, 0}, {next, 1}, {previous, 0}, {previous, presets.size() - 1}, {next, 0}};
  uint32_t time = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "expected preset " << presets[s.expected].name);
    time += 1000;  // no double-clicks
    view.Press(s.x, y, false, time);
    view.Release();
    for (int k = 0; k < kGlobalPorts; ++k) {
      EXPECT_EQ(view.Port(kFirstGlobalPort + k), presets[s.expected].values[k]) << "port " << k;
      EXPECT_EQ(written.value[kFirstGlobalPort + k], presets[s.expected].values[k]) << "port " << k;
    }
  }
  EXPECT_TRUE(written.written[kPortWaveform]);
  EXPECT_FALSE(written.written[kPortGain]);
}

TEST(InstrumentView, FileButtonsAskTheHostForTheirFileOnlyWhereItHasADialog) {
  using V = InstrumentView;
  struct FileCase {
    bool hostHasDialog;
    int button;
    const char* expected;  // the path parameter asked for, or null
  };
  const FileCase cases[] = {
      {true, 0, kScalaParameterUri},
      {true, 1, kKeyboardParameterUri},
      {false, 0, nullptr},
      {false, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dialog " << c.hostHasDialog << " button " << c.button);
    InstrumentView view(48000.0, 1.0, nullptr, nullptr, c.hostHasDialog);
    const double x = V::kFileButtonX + c.button * (V::kFileButtonWidth + V::kFileButtonGap) + 4.0;
    view.Press(x, V::kPresetY + 4.0, false, 1000);
    view.Release();
    const char* asked = view.TakeFileRequest();
    if (c.expected == nullptr) {
      EXPECT_EQ(asked, nullptr);
    } else {
      ASSERT_NE(asked, nullptr);
      EXPECT_STREQ(asked, c.expected);
    }
    EXPECT_EQ(view.TakeFileRequest(), nullptr);  // taken once
  }
}

TEST(InstrumentView, HostAutomationMovesTheControlWithoutWritingItBack) {
  Written written;
  InstrumentView view(48000.0, 1.0, &Record, &written);
  view.SetPort(kPortShape, 100.0f);
  EXPECT_EQ(view.Port(kPortShape), 100.0f);
  EXPECT_EQ(written.count, 0);
}

TEST(InstrumentView, ScalesItsSizeForHiDpi) {
  InstrumentView view(48000.0, 2.0, nullptr, nullptr);
  EXPECT_EQ(view.PixelWidth(), 2 * InstrumentView::kWidth);
  EXPECT_EQ(view.PixelHeight(), 2 * InstrumentView::kHeight);
}
