#include "lv2/ports.h"

#include <algorithm>
#include <cmath>

#include "entry/description.h"
#include "hostkit/midi_player.h"

namespace {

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

ControlTable MakeTable() {
  return {{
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
}

}  // namespace

const ControlPort& Control(uint32_t port) {
  // Built on first use, which is the plug-in's instantiation, never its audio thread.
  static const ControlTable table = MakeTable();
  return table.ports[port - kFirstControlPort];
}

float ControlValue(const ControlPort& control, float hostValue) {
  // A host may send anything, NaN included; NaN falls back to the default.
  float v = std::isnan(hostValue) ? control.defaultValue : hostValue;
  v = std::clamp(v, control.minimum, control.maximum);
  return control.kind == ControlKind::kDecibels ? v : std::round(v);
}
