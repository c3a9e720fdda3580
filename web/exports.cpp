// The functions the page's audio worklet calls in the WebAssembly module: one synthesizer in
// static storage, its controls' table and the factory presets, read from the same tables as the
// plug-in's and tickhost's. Texts are returned as pointers to zero-terminated ASCII in the module's
// memory, valid until the next call.
#include <cstdint>

#include "hostkit/presets.h"
#include "web/web_synth.h"

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

WebSynth synth;
uint8_t midi[3];  // the message the page writes before web_queue_midi

const ControlPort* ControlAt(int control) {
  return control >= 0 && control < WebSynth::kControls
             ? &Control(kFirstControlPort + static_cast<uint32_t>(control))
             : nullptr;
}

const Preset* PresetAt(int index) {
  const auto presets = FactoryPresets();
  return index >= 0 && static_cast<size_t>(index) < presets.size() ? &presets[static_cast<size_t>(index)]
                                                                   : nullptr;
}

}  // namespace

// [set-up]
WEB_EXPORT int web_start(double sampleRate) { return synth.Start(sampleRate) ? 1 : 0; }
WEB_EXPORT int web_max_block() { return WebSynth::kMaxBlock; }
WEB_EXPORT int web_lookahead() { return WebSynth::kLookahead; }
WEB_EXPORT int web_control_count() { return WebSynth::kControls; }
WEB_EXPORT int web_global_count() { return kGlobalPorts; }
WEB_EXPORT const char* web_control_symbol(int c) { return ControlAt(c) ? ControlAt(c)->symbol : ""; }
WEB_EXPORT const char* web_control_name(int c) { return ControlAt(c) ? ControlAt(c)->name : ""; }
WEB_EXPORT int web_control_kind(int c) { return ControlAt(c) ? static_cast<int>(ControlAt(c)->kind) : -1; }
WEB_EXPORT float web_control_minimum(int c) { return ControlAt(c) ? ControlAt(c)->minimum : 0.0f; }
WEB_EXPORT float web_control_maximum(int c) { return ControlAt(c) ? ControlAt(c)->maximum : 0.0f; }
WEB_EXPORT float web_control_default(int c) { return ControlAt(c) ? ControlAt(c)->defaultValue : 0.0f; }
WEB_EXPORT const char* web_value_text(int parameter, int value) {
  const char* text = parameter >= 0 && parameter < kGlobalPorts ? synth.ValueText(parameter, value) : nullptr;
  return text != nullptr ? text : "";
}
WEB_EXPORT int web_preset_count() { return static_cast<int>(FactoryPresets().size()); }
WEB_EXPORT const char* web_preset_name(int p) { return PresetAt(p) ? PresetAt(p)->name : ""; }
WEB_EXPORT const char* web_preset_label(int p) { return PresetAt(p) ? PresetAt(p)->label : ""; }
WEB_EXPORT const char* web_preset_description(int p) { return PresetAt(p) ? PresetAt(p)->description : ""; }
WEB_EXPORT int web_preset_value(int p, int parameter) {
  return PresetAt(p) && parameter >= 0 && parameter < kGlobalParameterCount
             ? PresetAt(p)->values[static_cast<size_t>(parameter)]
             : -1;
}

// [audio thread] no allocation, no lock, no I/O.
WEB_EXPORT uint8_t* web_midi_buffer() { return midi; }
WEB_EXPORT int web_queue_midi(int offset, int size) {
  return size >= 1 && size <= 3 && synth.QueueMidi(offset, midi, static_cast<uint32_t>(size)) ? 1 : 0;
}
WEB_EXPORT void web_set_control(int control, float value) { synth.SetControl(control, value); }
WEB_EXPORT void web_run(int frames) { synth.Run(frames); }
WEB_EXPORT const float* web_output() { return synth.Output(); }
