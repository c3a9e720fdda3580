#include "hostkit/presets.h"

namespace {

// Waveform 0-128 are sawtooths differing in their random phases, 129 the square, 130-254 ever
// narrower pulses; Strength moves the phases towards random angles; Lowpass keeps that many
// harmonics; Shape sets how far the wave bends its own read (32 sweeps the table once). Attack
// 128 is the longest, 186 ms; Decay and Release lengthen steeply towards their top values
// (Decay 120 about 2.7 s, Release 124 about 1.1 s and 127 about 17 s, to 30 %). The sustain
// level is the note's velocity squared, so the decays show below full velocity.
constexpr Preset kPresets[] = {
    // name, label, description, {Waveform, Strength, Lowpass, Shape, Attack, Decay, Release}
    {"soft-pad", "Soft Pad", "dark sawtooth, slow swell and a long release", {0, 128, 12, 8, 128, 124, 125}},
    {"warm-pad", "Warm Pad", "rounder sawtooth with gentle self-modulation", {40, 64, 20, 24, 112, 124, 124}},
    {"glass-pad", "Glass Pad", "hollow narrow pulse, slow and airy", {200, 90, 40, 16, 100, 126, 126}},
    {"string-ensemble", "String Ensemble", "bright sawtooth chords that swell in", {7, 128, 64, 20, 96, 122, 122}},
    {"pluck", "Pluck", "bright sawtooth snapped off by a quick decay", {3, 100, 48, 32, 0, 100, 118}},
    {"nylon-pluck", "Nylon Pluck", "soft square pluck with few harmonics", {129, 30, 16, 20, 2, 106, 116}},
    {"harp", "Harp", "pulse pluck that rings out", {170, 60, 24, 12, 4, 112, 122}},
    {"sub-bass", "Sub Bass", "nearly a sine: the square's first harmonics only", {129, 0, 3, 4, 8, 112, 112}},
    {"saw-bass", "Saw Bass", "punchy sawtooth bass", {0, 20, 40, 40, 2, 100, 110}},
    {"pulse-bass", "Pulse Bass", "nasal narrow-pulse bass", {230, 10, 32, 48, 0, 96, 108}},
    {"saw-lead", "Saw Lead", "the full bright sawtooth, held", {0, 128, 128, 32, 6, 120, 110}},
    {"square-lead", "Square Lead", "hollow square lead", {129, 0, 64, 40, 10, 124, 112}},
    {"bent-lead", "Bent Lead", "sawtooth folded hard by its own read, edgy", {60, 128, 96, 96, 8, 118, 112}},
    {"glass-bell", "Glass Bell", "narrow pulse folded into bell-like partials", {250, 128, 64, 64, 0, 116, 124}},
    {"tubular-bell", "Tubular Bell", "deep metallic pulse that rings long", {190, 60, 48, 100, 0, 120, 126}},
    {"music-box", "Music Box", "small bright pulse chime", {240, 128, 32, 24, 0, 108, 118}},
    {"slow-texture",
     "Slow Texture",
     "strongly folded sawtooth swelling into a long wash",
     {17, 128, 24, 64, 128, 127, 127}},
    {"drift-texture",
     "Drift Texture",
     "dark folded pulse that blooms and hangs",
     {150, 110, 24, 76, 128, 126, 127}},
};

}  // namespace

const std::array<const char*, kGlobalParameterCount> kPresetParameterNames = {
    "Waveform", "Strength", "Lowpass", "Shape", "Attack", "Decay", "Release"};

std::span<const Preset> FactoryPresets() { return kPresets; }

const Preset* FindPreset(std::string_view name) {
  for (const Preset& preset : kPresets) {
    if (name == preset.name) return &preset;
  }
  return nullptr;
}

std::string PresetNames() {
  std::string names;
  for (const Preset& preset : kPresets) names += (names.empty() ? "" : ", ") + std::string(preset.name);
  return names;
}
