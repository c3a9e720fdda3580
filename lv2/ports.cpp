/*
 * Builds the table of control inputs once and uses its ranges to turn raw host values into usable
 * ones. MakeTable fills it from three sources: the machine's parameters, the machine's tuning
 * attributes, and fixed entries for the player's own settings. Control looks an entry up by
 * position, so the table must stay in port order without gaps. Callers pass that entry to
 * ControlValue along with the host's number.
 */
#include "lv2/ports.h"

#include <algorithm>
#include <cmath>

#include "hostkit/midi_player.h"
#include "hostkit/tuning.h"
#include "machine/description.h"

namespace {

constexpr float kCentsStep = static_cast<float>(1.0 / kTuningStepsPerCent);  // the tuning attributes' unit
// Symbols, names and the machine's first twelve attributes share one index, C = 0 to B = 11, so
// their orders must agree.
constexpr const char* kTuningSymbols[kTuningPorts] = {"tune_c",  "tune_cs", "tune_d",  "tune_ds",
                                                      "tune_e",  "tune_f",  "tune_fs", "tune_g",
                                                      "tune_gs", "tune_a",  "tune_as", "tune_b"};
constexpr const char* kTuningNames[kTuningPorts] = {"C offset",  "C# offset", "D offset",  "D# offset",
                                                    "E offset",  "F offset",  "F# offset", "G offset",
                                                    "G# offset", "A offset",  "A# offset", "B offset"};

struct ControlTable {
  ControlPort ports[kControlPorts];
};

ControlPort MachineControl(uint32_t index, const char* symbol, int parameter, const char* unit) {
  const ParameterInfo& p = Parameter(parameter);
  return {index,
          symbol,
          p.name,
          ControlKind::kMachineValue,
          static_cast<float>(p.minimum),
          static_cast<float>(p.maximum),
          static_cast<float>(p.defaultValue),
          unit};
}

// A tuning attribute as cents from its note name's place, over the attribute's range.
ControlPort TuningControl(int name) {
  // The attribute's default counts as 0 cents, so both ends are measured from it: a minimum 500
  // tenths below the default becomes -50 cents.
  const AttributeInfo& a = *MachineDescription().attributes[name];
  return {kFirstTuningPort + name,
          kTuningSymbols[name],
          kTuningNames[name],
          ControlKind::kCents,
          (a.minimum - a.defaultValue) * kCentsStep,
          (a.maximum - a.defaultValue) * kCentsStep,
          0.0f,
          "cent"};
}

ControlTable MakeTable() {
  // These eleven entries must follow the PortIndex order, since their position, not their index
  // field, decides which port finds them.
  ControlTable table = {{
      MachineControl(kPortWaveform, "waveform", kWaveform, nullptr),
      MachineControl(kPortStrength, "strength", kStrength, nullptr),
      MachineControl(kPortLowpass, "lowpass", kLowpass, "bins"),
      MachineControl(kPortShape, "shape", kShape, nullptr),
      MachineControl(kPortAttack, "attack", kAttack, nullptr),
      MachineControl(kPortDecay, "decay", kDecay, nullptr),
      MachineControl(kPortRelease, "release", kRelease, nullptr),
      {kPortPolyphony, "polyphony", "Polyphony", ControlKind::kInteger, 1, kVoiceSlots, kVoiceSlots, nullptr},
      {kPortGlide, "glide", "Glide time", ControlKind::kInteger, MidiPlayer::kMinGlideMs, MidiPlayer::kMaxGlideMs,
       MidiPlayer::kDefaultGlideMs, "ms"},
      {kPortLegato, "legato", "Legato", ControlKind::kToggle, 0, 1, 0, nullptr},
      {kPortGain, "gain", "Master gain", ControlKind::kDecibels, kMinGainDb, kMaxGainDb,
       MidiPlayer::kDefaultGainDb, "db"},
  }};
  for (int k = 0; k < kTuningPorts; ++k) {
    // The C offset lands in slot 14 - 3 = 11, right after the gain, and B in slot 22, the last of
    // 23.
    table.ports[kFirstTuningPort - kFirstControlPort + k] = TuningControl(k);
  }
  return table;
}

}  // namespace

const ControlPort& Control(uint32_t port) {
  // Built on first use, which is the plug-in's instantiation, never its audio thread.
  static const ControlTable table = MakeTable();
  // No range check: the port must be at least kFirstControlPort and below kControlPortsEnd.
  return table.ports[port - kFirstControlPort];
}

float ControlValue(const ControlPort& control, float hostValue) {
  // A host may send anything, NaN included; NaN falls back to the default.
  float v = std::isnan(hostValue) ? control.defaultValue : hostValue;
  // NaN has to be gone by now, as it compares false with both ends. Infinities end up at the
  // nearer end.
  v = std::clamp(v, control.minimum, control.maximum);
  if (control.kind == ControlKind::kCents) {
    // Counts whole steps, then scales back: 12.34 cents is 123.4 steps, rounded to 123, and gives
    // 12.3.
    return std::round(v / kCentsStep) * kCentsStep;
  }
  // Halves round away from zero, so a toggle at 0.5 counts as on.
  return control.kind == ControlKind::kDecibels ? v : std::round(v);
}
