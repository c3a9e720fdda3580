// The window's row of tuning keys and its velocity picker, drawn into an image without a display.
#include <gtest/gtest.h>

#include <vector>

#include "lv2/ports.h"
#include "lv2/ui/instrument_view.h"
#include "tests/view_pixels.h"

namespace {

using V = InstrumentView;

// The keys lie side by side from kSlotX, each kKeyWidth wide: key 9 starts at kSlotX + 9 ×
// kKeyWidth, cut to a whole pixel.
std::vector<uint32_t> KeyArea(InstrumentView& view, int key) {
  return Area(view, static_cast<int>(V::kSlotX + key * V::kKeyWidth), static_cast<int>(V::kKeysY),
              static_cast<int>(V::kKeyWidth), static_cast<int>(V::kKeysHeight));
}

// Leaves out the top 24 pixels of the panel, so a change up there does not count as a change of
// the curve.
std::vector<uint32_t> EnvelopeArea(InstrumentView& view) {
  return Area(view, V::kWaveX, V::kEnvelopeY + 24, V::kEnvelopeWidth, V::kEnvelopeHeight - 24);
}

}  // namespace

TEST(TuningKeys, ShowEachOffsetOnItsOwnKey) {
  InstrumentView view(48000.0, 1.0, nullptr, nullptr);
  std::vector<std::vector<uint32_t>> before;
  // All pictures are taken before the offset is set, from the same view, so the offset is the one
  // difference between them.
  for (int k = 0; k < kTuningPorts; ++k) before.push_back(KeyArea(view, k));
  view.SetPort(kFirstTuningPort + 9, 13.7f);  // A
  for (int k = 0; k < kTuningPorts; ++k) {
    SCOPED_TRACE(testing::Message() << "key " << k);
    if (k == 9) {
      EXPECT_GT(Differing(before[k], KeyArea(view, k)), 100);
    } else {
      // Not a single pixel may differ: a value drawn past its key's edge would show up in the
      // neighbour.
      EXPECT_EQ(Differing(before[k], KeyArea(view, k)), 0);
    }
  }
}

TEST(TuningKeys, DragByCentsFinerWithTheModifierAndResetOnADoubleClick) {
  struct DragCase {
    int key;
    bool fine;
    double pixels;
    float cents;
  };
  // One pixel is one cent, and a tenth of that with the modifier: 20 pixels give 20 cents or 2. A
  // drag to the left gives a negative offset.
  const DragCase cases[] = {
      {0, false, 20.0, 20.0f},
      {11, false, -35.0, -35.0f},
      {4, true, 20.0, 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " fine " << c.fine);
    Written written;
    // Each case gets a new view, so its drag starts from an offset of 0.
    InstrumentView view(48000.0, 1.0, &Record, &written);
    const double x = V::kSlotX + (c.key + 0.5) * V::kKeyWidth;
    const double y = V::kKeysY + V::kKeysHeight / 2.0;
    view.Press(x, y, c.fine, 1000);
    view.Drag(x + c.pixels, y, c.fine);
    view.Release();
    EXPECT_EQ(written.port, kFirstTuningPort + static_cast<uint32_t>(c.key));
    EXPECT_NEAR(written.value, c.cents, 0.05f);
    // The press at 5000 is too far from the one at 1000 to pair with it; the one at 5200 follows
    // by 200 and makes the double-click.
    view.Press(x, y, false, 5000);
    view.Release();
    view.Press(x, y, false, 5200);
    view.Release();
    EXPECT_EQ(view.Port(kFirstTuningPort + static_cast<uint32_t>(c.key)), 0.0f);
  }
}

TEST(TuningKeys, TakeThePlaceOfTheTuningSliders) {
  // Where the first tuning slider was (the last column of the third row) nothing is dragged now.
  Written written;
  InstrumentView view(48000.0, 1.0, &Record, &written);
  const double x = V::kSlotX + 3 * (V::kSlotWidth + V::kSlotGap) + 2.0;
  // Row 2 and column 3, counted from 0, are slot 11 in rows of four; the small offsets put the
  // pointer inside the former bar.
  const double y = V::kSlotY + 2 * V::kSlotHeight + V::kBarY + 4.0;
  view.Press(x, y, false, 1000);
  view.Drag(x + 80.0, y, false);
  view.Release();
  EXPECT_EQ(written.count, 0);
}

TEST(VelocityPicker, ChangesTheSustainDrawnAndWritesNoPort) {
  Written written;
  InstrumentView view(48000.0, 1.0, &Record, &written);
  EXPECT_EQ(view.ShownVelocity(), V::kShownVelocity);
  const std::vector<uint32_t> at100 = EnvelopeArea(view);
  const double y = V::kVelocityY + V::kVelocityHeight / 2.0;
  // The picker moves one unit per pixel, so 20 pixels from its left end is velocity 20.
  view.Press(V::kVelocityX + 100.0, y, false, 1000);
  view.Drag(V::kVelocityX + 20.0, y, false);
  view.Release();
  EXPECT_EQ(view.ShownVelocity(), 20);
  EXPECT_GT(Differing(at100, EnvelopeArea(view)), 200);
  // Beyond its ends it stays within 0..128.
  view.Press(V::kVelocityX + 1.0, y, false, 3000);
  // The drag goes on outside the picker, and 500 pixels past either end stops at that end's value.
  view.Drag(V::kVelocityX - 500.0, y, false);
  EXPECT_EQ(view.ShownVelocity(), 0);
  view.Drag(V::kVelocityX + 500.0, y, false);
  EXPECT_EQ(view.ShownVelocity(), 128);
  view.Release();
  view.Drag(V::kVelocityX, y, false);  // released: no longer picks
  EXPECT_EQ(view.ShownVelocity(), 128);
  // The velocity belongs to the drawing alone, so the host must not hear of it.
  EXPECT_EQ(written.count, 0);
}
