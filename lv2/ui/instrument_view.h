// The instrument window's contents, drawn with cairo on any surface, so that it can be drawn and
// tested without a display: the current wavetable cycle and its harmonic spectrum, built by the
// engine's own generator from the Waveform, Strength and Lowpass ports, the cycle as the voices'
// two-stage read gives it at the current Shape, the envelope of one held note as the engine's own
// envelope unit runs it at the host's rate, the factory preset in effect with buttons that step
// through them (writing the seven sound ports), buttons that ask the host for a Scala file or a
// keyboard map (or open the window's own chooser, lv2/ui/file_panel.h), and every control port as
// a slider labelled with the machine's own value text. Pointer events, in window pixels, drag a
// slider (finer with a modifier) and reset it on a double-click; what the user sets goes out
// through the writer, what the host sends comes in through SetPort. Along its foot, the plug-in's
// reports: the meter, the notes sounding and the tuning files' names (lv2/ui/meter_view.h).
// The UI thread only.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "lv2/ports.h"
#include "lv2/ui/file_panel.h"
#include "lv2/ui/meter_view.h"
#include "machine/synth_machine.h"
#include "wavetable/wavetable_generator.h"

class InstrumentView {
 public:
  // The window's size in logical pixels; a HiDPI screen multiplies both by the scale.
  static constexpr int kWidth = 732;
  static constexpr int kHeight = 512 + MeterView::kHeight;
  // The areas, in logical pixels, that a test of the picture looks at.
  static constexpr int kWaveX = 12, kWaveY = 32, kWaveWidth = 340, kWaveHeight = 160;
  static constexpr int kSpectrumX = 368;
  static constexpr int kEnvelopeY = 204, kEnvelopeWidth = 708, kEnvelopeHeight = 80;
  // The sliders: four columns of rows, in port order, each a label over a bar.
  static constexpr int kColumns = 4;
  static constexpr double kSlotX = 12.0, kSlotY = 296.0;
  static constexpr double kSlotWidth = 168.0, kSlotHeight = 34.0, kSlotGap = 12.0;
  static constexpr double kBarY = 18.0, kBarHeight = 10.0;
  // The preset selector: a button at each end of the preset's name.
  static constexpr double kPresetX = 368.0, kPresetY = 8.0, kPresetWidth = 352.0, kPresetHeight = 18.0;
  static constexpr double kPresetButton = 22.0;
  // The buttons that ask for the tuning files, in the top row after the title.
  static constexpr double kFileButtonX = 120.0, kFileButtonWidth = 112.0, kFileButtonGap = 8.0;
  // The velocity (of the machine's 0..128) whose sustain level the envelope shows at first, and
  // the strip in the envelope's top line that picks another: one pixel a step.
  static constexpr int kShownVelocity = 100;
  static constexpr double kVelocityX = 300.0, kVelocityY = 207.0, kVelocityWidth = 128.0, kVelocityHeight = 10.0;
  // The twelve tuning offsets: a row of keys, C to B, below the sliders, each with its value in
  // cents; dragged across, a pixel is a cent (a tenth with the modifier).
  static constexpr double kKeysY = 416.0, kKeysHeight = 84.0, kKeyWidth = 59.0;

  using Writer = void (*)(void* context, uint32_t port, float value);

  // The host's file dialog for a path parameter (a URI of lv2/synth_plugin.h); null without one.
  // The view only records the press: the host's dialog may run its own event loop, which must
  // not start inside the view's event handling.
  using FileRequest = const char*;

  // [UI set-up] the controls at their defaults; Decay and Release texts at this sample rate.
  // canRequestFiles: whether the host offers a file dialog, else the buttons are drawn disabled.
  InstrumentView(double sampleRate, double scale, Writer writer, void* context, bool canRequestFiles = false);

  // The path parameter whose file button was pressed since the last call, or null.
  FileRequest TakeFileRequest();
  // Without the host's dialog a file button opens the window's own chooser instead: the file
  // chosen there since the last call, if any.
  bool TakeChosenFile(FilePanel::Choice* choice) { return filePanel_.TakeChoice(choice); }

  double Scale() const { return scale_; }
  int PixelWidth() const;
  int PixelHeight() const;

  // A value the host sends for a control port (automation, a preset, another UI): clamped and
  // rounded as the plug-in takes it, NaN falling back to the default. Other ports are ignored.
  void SetPort(uint32_t port, float value);
  float Port(uint32_t port) const { return values_[port - kFirstControlPort]; }

  int ShownVelocity() const { return shownVelocity_; }

  // Pointer events at window pixels; time in milliseconds, as X gives it.
  void Press(double x, double y, bool fine, uint32_t time);
  void Drag(double x, double y, bool fine);
  void Release();
  // The wheel, by rows down when positive: it scrolls the file chooser.
  void Scroll(double x, double y, int rows);

  // What the notify port brings, drawn along the foot.
  MeterView& Meter() { return meter_; }

  // True when something changed since the last Draw.
  bool Dirty() const { return dirty_ || meter_.Dirty(); }
  void Draw(cairo_t* cr);

 private:
  void Rebuild();          // the table and spectrum from the wave ports
  void Reshape();          // the read at the current Shape, from the table
  void RebuildEnvelope();  // the held note's levels from the envelope ports
  void DrawEnvelope(cairo_t* cr);
  void DrawPreset(cairo_t* cr) const;
  int PresetInEffect() const;  // the factory preset the seven sound ports hold, or -1
  void StepPreset(int step);   // to the next (1) or previous (-1) one, written to the host
  void DrawCycle(cairo_t* cr, const int16_t* cycle, double width) const;
  void DrawWave(cairo_t* cr) const;
  void DrawSpectrum(cairo_t* cr) const;
  void DrawControl(cairo_t* cr, int slot) const;
  void DrawTuningKeys(cairo_t* cr);
  int SlotAt(double x, double y) const;  // logical pixels; -1 outside every slider and key
  void Set(uint32_t port, float value);  // as the user sets it: written to the host
  const char* ValueText(uint32_t port);

  double scale_;
  Writer writer_;
  void* context_;
  float values_[kControlPorts];
  int16_t table_[kTableLength];
  int16_t shaped_[kTableLength];
  float harmonicsDb_[kTableSize / 2];
  // The envelope's peak level in each column of its panel, the column of the note-off and the
  // time the panel spans.
  float envelope_[kEnvelopeWidth];
  int noteOffColumn_ = 0;
  double envelopeMs_ = 0.0;
  int32_t rate_;
  bool dirty_ = true;
  // The drag in progress: its slot, where it started and the value it started from.
  int dragSlot_ = -1;
  double dragX_ = 0.0;
  float dragValue_ = 0.0f;
  void DrawFileButtons(cairo_t* cr) const;
  bool canRequestFiles_;
  FileRequest fileRequest_ = nullptr;
  FilePanel filePanel_;
  int lastPreset_ = -1;                 // the one last chosen here, where to step from when none is in effect
  int shownVelocity_ = kShownVelocity;  // the window's own, not a port
  bool velocityDrag_ = false;
  int lastPressSlot_ = -1;
  uint32_t lastPressTime_ = 0;
  // Only for its value texts; it never renders.
  SynthMachine textMachine_;
  MeterView meter_;
  TimingInfo timing_;
  char text_[64];
};
