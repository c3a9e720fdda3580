/*
 * Keeps a copy of the control ports' values and draws the instrument from it: cycle, spectrum,
 * envelope, presets, controls, tuning keys and file panel. SetPort stores a value and recomputes
 * just the pictures that depend on it; Set does the same for the user's changes and passes them to
 * writer_. Press picks what lies under the pointer and records where a drag began, Drag computes
 * from that start, and Release ends it. The constructor fills the values before the first Rebuild
 * and RebuildEnvelope, which read them. dirty_ marks a stale drawing until Draw clears it.
 */
#include "lv2/ui/instrument_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "hostkit/presets.h"
#include "lv2/synth_plugin.h"
#include "lv2/ui/palette.h"
#include "machine/constants.h"
#include "machine/description.h"
#include "voice/envelope.h"
#include "voice/table_read.h"
#include "wavetable/fft.h"

namespace {

struct FileButton {
  const char* label;
  const char* parameterUri;
  const char* title;      // of the window's own chooser
  const char* extension;  // of the files it lists
};
// Press and DrawFileButtons walk this table with b from 0 to 1, so a third entry needs both loops
// changed.
const FileButton kFileButtons[] = {
    {"Scala tuning...", kScalaParameterUri, "Scala tunings (.scl)", ".scl"},
    {"Keyboard map...", kKeyboardParameterUri, "Keyboard maps (.kbm)", ".kbm"},
};

using V = InstrumentView;
constexpr int kColumns = V::kColumns;
constexpr double kSlotX = V::kSlotX, kSlotY = V::kSlotY, kSlotWidth = V::kSlotWidth, kSlotHeight = V::kSlotHeight,
                 kSlotGap = V::kSlotGap, kBarY = V::kBarY, kBarHeight = V::kBarHeight;
// How long the envelope's note is held after its attack and then released: a few of the decay's
// and the release's texts' times (each to 30 %), within these bounds.
constexpr double kSpanPerText = 3.0;
constexpr double kMinStageMs = 20.0, kMaxStageMs = 3000.0;
constexpr double kInfiniteDecayHoldMs = 1000.0;
constexpr double kFloorDb = -60.0;  // the spectrum's lowest line
constexpr double kFineFactor = 0.1;
constexpr uint32_t kDoubleClickMs = 400;
constexpr double kPeak = kTablePeak;
// The first tuning port's slot, the first key's.
constexpr int kTuningSlot = static_cast<int>(kFirstTuningPort - kFirstControlPort);
constexpr double kCentsPerPixel = 1.0;
constexpr double kKeyBarCents = 100.0;  // the offset a key's bar shows at its full height
constexpr int kTopVelocity = 128;       // the machine's velocities are 0..128
constexpr const char* kKeyNames[kTuningPorts] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

constexpr Colour kWave = kBlue;
constexpr Colour kShaped = kRed;
constexpr Colour kBar = kAmber;

void Panel(cairo_t* cr, double x, double y, double w, double h) {
  SetColour(cr, kPanel);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void Label(cairo_t* cr, double x, double y, const char* text) {
  SetColour(cr, kText);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
}

}  // namespace

// A scale that is not finite or lies outside 1 to 4 becomes 1, so Press and Drag can divide by it.
// Ports hold their defaults until SetPort brings other values; writer may be null, and then
// changes stay in the view.
InstrumentView::InstrumentView(double sampleRate, double scale, Writer writer, void* context, bool canRequestFiles)
    : scale_(std::isfinite(scale) && scale >= 1.0 && scale <= 4.0 ? scale : 1.0),
      writer_(writer),
      context_(context),
      canRequestFiles_(canRequestFiles) {
  for (int c = 0; c < kControlPorts; ++c) {
    values_[c] = Control(kFirstControlPort + c).defaultValue;
  }
  // std::clamp would let NaN through, and casting that to an integer is undefined, hence the test
  // first.
  const double rate = std::isfinite(sampleRate) ? std::clamp(sampleRate, 8000.0, 768000.0) : 48000.0;
  rate_ = static_cast<int32_t>(rate);
  timing_ = {0, 0, rate_, 1};
  textMachine_.timing = &timing_;
  textMachine_.Setup(nullptr);
  Rebuild();
  RebuildEnvelope();
}

int InstrumentView::PixelWidth() const { return static_cast<int>(std::lround(kWidth * scale_)); }
int InstrumentView::PixelHeight() const { return static_cast<int>(std::lround(kHeight * scale_)); }

// Takes a value without calling writer_, so that a value coming in is not sent out again. Ports
// outside the control range are ignored, and an equal value returns before any rebuilding.
void InstrumentView::SetPort(uint32_t port, float value) {
  if (port < kFirstControlPort || port >= kControlPortsEnd) {
    return;
  }
  const float v = ControlValue(Control(port), value);
  float& stored = values_[port - kFirstControlPort];
  if (v == stored) {
    return;
  }
  stored = v;
  dirty_ = true;
  // These three make the table itself; Rebuild ends with Reshape, so a move of Shape alone can
  // take the shorter path.
  if (port == kPortWaveform || port == kPortStrength || port == kPortLowpass) {
    Rebuild();
  } else if (port == kPortShape) {
    Reshape();
  } else if (port == kPortAttack || port == kPortDecay || port == kPortRelease) {
    RebuildEnvelope();
  }
}

// The writer gets the value as stored, not as requested, and a request that ControlValue turns
// into the value already there is not passed on.
void InstrumentView::Set(uint32_t port, float value) {
  const float before = Port(port);
  SetPort(port, value);
  if (Port(port) != before && writer_ != nullptr) {
    writer_(context_, port, Port(port));
  }
}

void InstrumentView::Rebuild() {
  GenerateWavetable(table_, static_cast<int>(Port(kPortWaveform)), static_cast<int>(Port(kPortStrength)),
                    static_cast<int>(Port(kPortLowpass)));
  float re[kTableSize];
  float im[kTableSize];
  for (int i = 0; i < kTableSize; ++i) {
    re[i] = static_cast<float>(table_[i] / kPeak);
    im[i] = 0.0f;
  }
  Fft(re, im, kTableSize);
  // Harmonic k's amplitude relative to a full-scale sine: 2|X[k]|/n.
  for (int k = 1; k <= kTableSize / 2; ++k) {
    const double amplitude = 2.0 * std::hypot(re[k], im[k]) / kTableSize;
    // Amplitude 1 gives 0 dB, 0.5 about -6, and 0.001 or less the floor of -60, silence included.
    harmonicsDb_[k - 1] =
        static_cast<float>(amplitude > 0.0 ? std::max(20.0 * std::log10(amplitude), kFloorDb) : kFloorDb);
  }
  Reshape();
}

void InstrumentView::Reshape() { ReadCycle(table_, static_cast<int32_t>(Port(kPortShape)) * kShapeUnit, shaped_); }

// Runs an Envelope through one note, attack, hold and release, and squeezes its levels into one
// value per pixel column. Lengths are counted in samples at the internal rate.
void InstrumentView::RebuildEnvelope() {
  const int attack = static_cast<int>(Port(kPortAttack));
  const int decay = static_cast<int>(Port(kPortDecay));
  const int release = static_cast<int>(Port(kPortRelease));
  const EnvelopeSettings settings{AttackLength(rate_, attack), DecayCoefficient(decay),
                                  ReleaseCoefficient(release)};
  // A text time of 5 ms gives 15 and is raised to 20; 100 ms gives 300; 2000 ms gives 6000 and is
  // cut to 3000.
  const auto stage = [](double textMs) { return std::clamp(textMs * kSpanPerText, kMinStageMs, kMaxStageMs); };
  // From 128 up the decay is taken as infinite, so a fixed second is shown in place of a scaled
  // time.
  const double decayMs = decay >= 128 ? kInfiniteDecayHoldMs : stage(DecayMilliseconds(decay, rate_));
  // The envelope runs at the internal rate, twice the host's.
  const double internalPerMs = 2.0 * rate_ / 1000.0;
  const int64_t held = settings.attackLength + static_cast<int64_t>(decayMs * internalPerMs);
  const int64_t total = held + static_cast<int64_t>(stage(ReleaseMilliseconds(release, rate_)) * internalPerMs);
  envelopeMs_ = static_cast<double>(total) / internalPerMs;
  // The release lasts at least 20 ms, so total is larger than held: no division by zero, and the
  // line falls inside the picture.
  noteOffColumn_ = static_cast<int>(held * kEnvelopeWidth / total);

  Envelope envelope;
  envelope.Reset();
  envelope.SetSustain(shownVelocity_);
  envelope.Attack(settings.attackLength);
  std::fill(std::begin(envelope_), std::end(envelope_), 0.0f);
  BlockLevels levels;
  for (int64_t done = 0; done < total;) {
    // The std::min below ends a block exactly on held, so this equality is met; a block running
    // past it would skip the release.
    if (done == held) envelope.Release();
    // Blocks end at the note-off, so that the release starts on its sample.
    const int64_t end =
        done < held ? std::min(held, done + kBlockInternal) : std::min(total, done + kBlockInternal);
    const int n = static_cast<int>(end - done);
    envelope.Fill(levels, n, settings, DecayDeferral::kNever, nullptr);
    for (int i = 0; i < n; ++i) {
      const int column = static_cast<int>((done + i) * kEnvelopeWidth / total);
      // Many samples can share a column; keeping the largest preserves a short peak that one
      // sample per column could miss.
      envelope_[column] = std::max(envelope_[column], levels.At(i));
    }
    done = end;
  }
}

// The slot under a logical point, or -1. The keys are tested first because the tuning ports are
// drawn there and not in the grid; a grid cell numbered kTuningSlot or higher is therefore empty.
int InstrumentView::SlotAt(double x, double y) const {
  if (y >= kKeysY && y < kKeysY + kKeysHeight && x >= kSlotX && x < kSlotX + kTuningPorts * kKeyWidth) {
    return kTuningSlot + static_cast<int>((x - kSlotX) / kKeyWidth);
  }
  const double col = (x - kSlotX) / (kSlotWidth + kSlotGap);
  const double row = (y - kSlotY) / kSlotHeight;
  // Negative positions are turned away before the casts: truncation would make column 0 out of
  // -0.5.
  if (col < 0.0 || row < 0.0 || col >= kColumns) {
    return -1;
  }
  if ((x - kSlotX) - std::floor(col) * (kSlotWidth + kSlotGap) > kSlotWidth) {
    return -1;  // in the gap between two columns
  }
  const int slot = static_cast<int>(row) * kColumns + static_cast<int>(col);
  return slot < kTuningSlot ? slot : -1;
}

// The first preset whose values all equal the ports exactly, or -1. It is found from the values
// each time, so turning a control by hand leaves the preset and turning it back returns to it. A
// match needs preset values that ControlValue stores unchanged.
int InstrumentView::PresetInEffect() const {
  const std::span<const Preset> presets = FactoryPresets();
  for (size_t p = 0; p < presets.size(); ++p) {
    bool same = true;
    for (int k = 0; k < kGlobalPorts; ++k) {
      same = same && Port(kFirstGlobalPort + k) == presets[p].values[k];
    }
    if (same) return static_cast<int>(p);
  }
  return -1;
}

void InstrumentView::StepPreset(int step) {
  const int count = static_cast<int>(FactoryPresets().size());
  // When a hand edit matches no preset, lastPreset_ lets stepping go on from the one last stepped
  // to. Adding count below keeps the remainder from going negative: with 10 presets, back from 0
  // is (0 - 1 + 10) % 10 = 9.
  const int now = PresetInEffect() >= 0 ? PresetInEffect() : lastPreset_;
  // From none, the next is the first and the previous the last.
  const int next = now < 0 ? (step > 0 ? 0 : count - 1) : (now + step + count) % count;
  lastPreset_ = next;
  // All seven written, equal or not: the preset is the whole sound, whatever the host holds.
  for (int k = 0; k < kGlobalPorts; ++k) {
    const uint32_t port = kFirstGlobalPort + k;
    SetPort(port, FactoryPresets()[next].values[k]);
    if (writer_ != nullptr) writer_(context_, port, Port(port));
  }
}

// Points come in as window pixels and are divided by scale_ for the hit tests. The first area that
// matches takes the press; an open file panel comes before the others, since it is drawn over
// them.
void InstrumentView::Press(double x, double y, bool fine, uint32_t time) {
  const double lx = x / scale_;
  const double ly = y / scale_;
  if (filePanel_.IsOpen()) {
    filePanel_.Press(lx, ly);
    dirty_ = true;
    return;
  }
  if (ly >= kPresetY && ly < kPresetY + kPresetHeight) {
    if (lx >= kPresetX && lx < kPresetX + kPresetButton) {
      StepPreset(-1);
      return;
    }
    if (lx >= kPresetX + kPresetWidth - kPresetButton && lx < kPresetX + kPresetWidth) {
      StepPreset(1);
      return;
    }
  }
  for (int b = 0; b < 2; ++b) {
    const double left = kFileButtonX + b * (kFileButtonWidth + kFileButtonGap);
    if (ly >= kPresetY && ly < kPresetY + kPresetHeight && lx >= left && lx < left + kFileButtonWidth) {
      const FileButton& button = kFileButtons[b];
      if (canRequestFiles_) {
        fileRequest_ = button.parameterUri;
      } else {
        filePanel_.Open(button.parameterUri, button.title, button.extension);
        dirty_ = true;
      }
      return;
    }
  }
  if (lx >= kVelocityX && lx < kVelocityX + kVelocityWidth && ly >= kVelocityY - 2.0 &&
      ly < kVelocityY + kVelocityHeight + 2.0) {
    // Set before the call, or Drag would look for a dragged slot instead; through Drag the press
    // itself already sets the velocity.
    velocityDrag_ = true;
    Drag(x, y, fine);
    return;
  }
  const int slot = SlotAt(lx, ly);
  // With slot -1 this wraps to the port before the first control; it is used just where slot is at
  // least 0.
  const uint32_t port = kFirstControlPort + static_cast<uint32_t>(slot);
  // The time wraps after 49 days; the unsigned difference stays right across it.
  if (slot >= 0 && slot == lastPressSlot_ && time - lastPressTime_ <= kDoubleClickMs) {
    Set(port, Control(port).defaultValue);
    // Forgotten, so that a third quick press starts afresh instead of counting as another double
    // click.
    lastPressSlot_ = -1;
    dragSlot_ = -1;
    return;
  }
  lastPressSlot_ = slot;
  lastPressTime_ = time;
  // Drag measures from this start and not from the last move, so what ControlValue alters in one
  // step is not carried into the next.
  dragSlot_ = slot;
  dragX_ = lx;
  if (slot >= 0) {
    dragValue_ = Port(port);
    if (Control(port).kind == ControlKind::kToggle) {
      Set(port, Port(port) > 0.5f ? 0.0f : 1.0f);
      // A toggle has changed on the press; clearing the slot keeps the movement that follows from
      // changing it again.
      dragSlot_ = -1;
    }
  }
  (void)fine;
}

void InstrumentView::Drag(double x, double, bool fine) {
  if (velocityDrag_) {
    // The middle of the bar gives 0.5 * 128 = 64. The pointer may leave the bar while held, so the
    // step is clamped to 0..128.
    const long step = std::lround((x / scale_ - kVelocityX) * kTopVelocity / kVelocityWidth);
    const int velocity = static_cast<int>(std::clamp(step, 0L, static_cast<long>(kTopVelocity)));
    if (velocity != shownVelocity_) {
      shownVelocity_ = velocity;
      RebuildEnvelope();
      dirty_ = true;
    }
    return;
  }
  if (dragSlot_ < 0) {
    return;
  }
  const uint32_t port = kFirstControlPort + static_cast<uint32_t>(dragSlot_);
  const ControlPort& c = Control(port);
  // A bar's width spans the whole range, a key's pixel a cent; the modifier makes a pixel a tenth
  // of that step.
  const double span = c.kind == ControlKind::kCents ? kCentsPerPixel * kSlotWidth : c.maximum - c.minimum;
  // 30 pixels to the right on a key add 30 cents, or 3 with the modifier; on another control,
  // kSlotWidth pixels cross the whole range.
  const double perPixel = span / kSlotWidth * (fine ? kFineFactor : 1.0);
  Set(port, static_cast<float>(dragValue_ + (x / scale_ - dragX_) * perPixel));
}

void InstrumentView::Release() {
  dragSlot_ = -1;
  velocityDrag_ = false;
}

void InstrumentView::Scroll(double, double, int rows) {
  if (filePanel_.IsOpen()) {
    filePanel_.Scroll(rows);
    dirty_ = true;
  }
}

// The text lives in text_ or in the machine and may be overwritten by the next call, so use it
// before asking for another port.
const char* InstrumentView::ValueText(uint32_t port) {
  const ControlPort& c = Control(port);
  const float v = Port(port);
  switch (c.kind) {
    case ControlKind::kMachineValue:
      if (const char* t = textMachine_.ValueText(static_cast<int>(port - kFirstGlobalPort), static_cast<int>(v))) {
        return t;
      }
      std::snprintf(text_, sizeof(text_), "%d", static_cast<int>(v));
      break;
    case ControlKind::kToggle: return v > 0.5f ? "on" : "off";
    case ControlKind::kDecibels: std::snprintf(text_, sizeof(text_), "%.1f dB", v); break;
    case ControlKind::kCents: std::snprintf(text_, sizeof(text_), "%+.1f cents", v); break;
    case ControlKind::kInteger:
      // Without a unit the format has no %s; the printf functions ignore a surplus argument, so
      // the null pointer is not read.
      std::snprintf(text_, sizeof(text_), c.unit != nullptr ? "%d %s" : "%d", static_cast<int>(v), c.unit);
      break;
  }
  return text_;
}

// Draws one line through kTableLength points. Cairo's y grows downwards, so positive samples are
// subtracted from the middle; full scale stops 6 pixels short of the panel's edge.
void InstrumentView::DrawCycle(cairo_t* cr, const int16_t* cycle, double width) const {
  const double mid = kWaveY + kWaveHeight / 2.0;
  const double half = kWaveHeight / 2.0 - 6.0;
  cairo_set_line_width(cr, width);
  for (int i = 0; i < kTableLength; ++i) {
    const double x = kWaveX + kWaveWidth * i / static_cast<double>(kTableSize);
    const double y = mid - half * cycle[i] / kPeak;
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  cairo_stroke(cr);
}

void InstrumentView::DrawWave(cairo_t* cr) const {
  Panel(cr, kWaveX, kWaveY, kWaveWidth, kWaveHeight);
  const double mid = kWaveY + kWaveHeight / 2.0;
  SetColour(cr, kText, 0.25);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, kWaveX, mid);
  cairo_line_to(cr, kWaveX + kWaveWidth, mid);
  cairo_stroke(cr);
  // The read at Shape under the table itself, which stays the brighter line.
  SetColour(cr, kShaped, 0.8);
  DrawCycle(cr, shaped_, 1.0);
  SetColour(cr, kWave);
  DrawCycle(cr, table_, 2.0);
}

void InstrumentView::DrawSpectrum(cairo_t* cr) const {
  Panel(cr, kSpectrumX, kWaveY, kWaveWidth, kWaveHeight);
  const double bar = kWaveWidth / (kTableSize / 2.0);
  SetColour(cr, kBar);
  for (int k = 0; k < kTableSize / 2; ++k) {
    // Rebuild keeps the levels at or above the floor, so h is not negative; -30 dB gives (-30 +
    // 60) / 60, half the height.
    const double h = kWaveHeight * (harmonicsDb_[k] - kFloorDb) / -kFloorDb;
    cairo_rectangle(cr, kSpectrumX + k * bar, kWaveY + kWaveHeight - h, std::max(bar - 0.5, 0.5), h);
  }
  cairo_fill(cr);
}

void InstrumentView::DrawEnvelope(cairo_t* cr) {
  Panel(cr, kWaveX, kEnvelopeY, kEnvelopeWidth, kEnvelopeHeight);
  const double top = kEnvelopeY + 16.0;
  const double height = kEnvelopeHeight - 20.0;
  SetColour(cr, kText, 0.25);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, kWaveX + noteOffColumn_ + 0.5, kEnvelopeY);
  cairo_line_to(cr, kWaveX + noteOffColumn_ + 0.5, kEnvelopeY + kEnvelopeHeight);
  cairo_stroke(cr);
  SetColour(cr, kWave);
  cairo_set_line_width(cr, 2.0);
  for (int x = 0; x < kEnvelopeWidth; ++x) {
    const double y = top + height * (1.0 - envelope_[x]);
    if (x == 0) {
      cairo_move_to(cr, kWaveX + x, y);
    } else {
      cairo_line_to(cr, kWaveX + x, y);
    }
  }
  cairo_stroke(cr);
  std::snprintf(text_, sizeof(text_), "envelope at velocity %d, note-off at the line", shownVelocity_);
  Label(cr, kWaveX + 4.0, kEnvelopeY + 12.0, text_);
  Panel(cr, kVelocityX, kVelocityY, kVelocityWidth, kVelocityHeight);
  SetColour(cr, kBar);
  cairo_rectangle(cr, kVelocityX, kVelocityY, kVelocityWidth * shownVelocity_ / kTopVelocity, kVelocityHeight);
  cairo_fill(cr);
  // Reuses text_, which is possible because the velocity's text has been drawn by now.
  std::snprintf(text_, sizeof(text_), "%.0f ms", envelopeMs_);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text_, &extents);
  Label(cr, kWaveX + kEnvelopeWidth - extents.x_advance - 4.0, kEnvelopeY + 12.0, text_);
}

// Hands a request over once: a second call gives null until a button is pressed again.
InstrumentView::FileRequest InstrumentView::TakeFileRequest() {
  const FileRequest request = fileRequest_;
  fileRequest_ = nullptr;
  return request;
}

void InstrumentView::DrawFileButtons(cairo_t* cr) const {
  for (int b = 0; b < 2; ++b) {
    const double left = kFileButtonX + b * (kFileButtonWidth + kFileButtonGap);
    Panel(cr, left, kPresetY, kFileButtonWidth, kPresetHeight);
    Label(cr, left + 8.0, kPresetY + 13.0, kFileButtons[b].label);
  }
}

void InstrumentView::DrawPreset(cairo_t* cr) const {
  Panel(cr, kPresetX, kPresetY, kPresetWidth, kPresetHeight);
  const double baseline = kPresetY + 13.0;
  Label(cr, kPresetX + 8.0, baseline, "<");
  Label(cr, kPresetX + kPresetWidth - kPresetButton + 8.0, baseline, ">");
  const int p = PresetInEffect();
  const char* label = p >= 0 ? FactoryPresets()[p].label : "(no factory preset)";
  cairo_text_extents_t extents;
  cairo_text_extents(cr, label, &extents);
  Label(cr, kPresetX + (kPresetWidth - extents.x_advance) / 2.0, baseline, label);
}

void InstrumentView::DrawControl(cairo_t* cr, int slot) const {
  const uint32_t port = kFirstControlPort + static_cast<uint32_t>(slot);
  const ControlPort& c = Control(port);
  // The reverse of SlotAt's numbering, row by row; the two must change together, or presses would
  // land on the wrong control.
  const double x = kSlotX + (slot % kColumns) * (kSlotWidth + kSlotGap);
  const double y = kSlotY + (slot / kColumns) * kSlotHeight;
  Label(cr, x, y + 12.0, c.name);
  // Const view, mutable text: the machine's text buffer is shared, so it is read and shown at once.
  const char* text = const_cast<InstrumentView*>(this)->ValueText(port);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  Label(cr, x + kSlotWidth - extents.x_advance, y + 12.0, text);
  Panel(cr, x, y + kBarY, kSlotWidth, kBarHeight);
  const double span = c.maximum - c.minimum;
  const double fraction = span > 0.0 ? (Port(port) - c.minimum) / span : 0.0;
  SetColour(cr, kWave);
  cairo_rectangle(cr, x, y + kBarY, kSlotWidth * fraction, kBarHeight);
  cairo_fill(cr);
}

void InstrumentView::DrawTuningKeys(cairo_t* cr) {
  Label(cr, kSlotX, kKeysY - 4.0, "Tuning offsets, cents");
  for (int k = 0; k < kTuningPorts; ++k) {
    const uint32_t port = kFirstTuningPort + static_cast<uint32_t>(k);
    const double x = kSlotX + k * kKeyWidth;
    // A one-letter name has its terminating zero here, so the read stays within the string.
    const bool sharp = kKeyNames[k][1] == '#';
    Panel(cr, x + 1.0, kKeysY, kKeyWidth - 2.0, kKeysHeight);
    if (!sharp) {
      SetColour(cr, kText, 0.08);  // the white keys a shade lighter
      cairo_rectangle(cr, x + 1.0, kKeysY, kKeyWidth - 2.0, kKeysHeight);
      cairo_fill(cr);
    }
    // The offset as a bar up or down from the middle, full at a semitone.
    const double mid = kKeysY + kKeysHeight / 2.0 + 6.0;
    const double half = kKeysHeight / 2.0 - 22.0;
    // An offset past a semitone still shows its number below, but its bar stops at full height.
    const double fraction = std::clamp(Port(port) / kKeyBarCents, -1.0, 1.0);
    SetColour(cr, kWave);
    // A negative height draws upwards from mid: +50 cents goes up by half of half, -50 cents down
    // by as much.
    cairo_rectangle(cr, x + kKeyWidth / 2.0 - 4.0, mid, 8.0, -half * fraction);
    cairo_fill(cr);
    SetColour(cr, kText, 0.25);
    cairo_rectangle(cr, x + 6.0, mid, kKeyWidth - 12.0, 1.0);
    cairo_fill(cr);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, kKeyNames[k], &extents);
    Label(cr, x + (kKeyWidth - extents.x_advance) / 2.0, kKeysY + 13.0, kKeyNames[k]);
    std::snprintf(text_, sizeof(text_), "%+.1f", Port(port));
    cairo_text_extents(cr, text_, &extents);
    Label(cr, x + (kKeyWidth - extents.x_advance) / 2.0, kKeysY + kKeysHeight - 5.0, text_);
  }
}

// Repaints the window in logical pixels from back to front: the file panel comes last because it
// covers controls. The font is chosen before the first label, whose look depends on it.
void InstrumentView::Draw(cairo_t* cr) {
  cairo_save(cr);
  cairo_scale(cr, scale_, scale_);
  SetColour(cr, kBackground);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11.0);
  Label(cr, kWaveX, 20.0, MachineDescription().name);
  DrawWave(cr);
  DrawSpectrum(cr);
  DrawEnvelope(cr);
  DrawPreset(cr);
  DrawFileButtons(cr);
  for (int slot = 0; slot < kTuningSlot; ++slot) {
    DrawControl(cr, slot);
  }
  meter_.Draw(cr, kHeight - MeterView::kHeight);
  DrawTuningKeys(cr);
  filePanel_.Draw(cr);
  cairo_restore(cr);
  dirty_ = false;
}
