// The factory presets: named settings of the machine's seven sound parameters (Waveform,
// Strength, Lowpass, Shape, Attack, Decay, Release), defined once here for every front end:
// tickhost's --preset, the song directive and the LV2 bundle's presets. They leave the tuning,
// the notes and the velocities alone.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/machine_contract.h"

struct Preset {
  const char* name;         // as tickhost and songs call it: lowercase words joined by '-'
  const char* label;        // as a plug-in host lists it
  const char* description;  // one line: what it sounds like and why
  std::array<uint8_t, kGlobalParameterCount> values;  // in the machine's order, Waveform first
};

std::span<const Preset> FactoryPresets();

// The preset of that name, or null.
const Preset* FindPreset(std::string_view name);

// Every preset's name, comma-separated, for messages that list the choices.
std::string PresetNames();

// The global parameter names the presets' values are for, in their order.
extern const std::array<const char*, kGlobalParameterCount> kPresetParameterNames;
