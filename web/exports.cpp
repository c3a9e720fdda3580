// The functions the page's audio worklet calls in the WebAssembly module: one synthesizer in
// static storage, its controls' table and the factory presets, read from the same tables as the
// plug-in's and tickhost's. Texts are returned as pointers to zero-terminated ASCII in the module's
// memory, valid until the next call.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "conductor/conductor.h"
#include "formats/scala.h"
#include "formats/scala_tuning.h"
#include "formats/song.h"
#include "hostkit/machine_library.h"
#include "hostkit/presets.h"
#include "web/file_render.h"
#include "web/web_export.h"
#include "web/web_synth.h"

// The machine's entry points (entry/exports.cpp), linked in: a song renders through them as
// tickhost's does through the loaded library.
extern "C" {
const MachineInfo* GetInfo();
MachineBase* CreateMachine();
}

namespace {

WebSynth synth;
uint8_t midi[3];               // the message the page writes before web_queue_midi
TuningOffsets queuedTuning{};  // the tuning the page writes before web_queue_tuning

// A Scala file as the page hands it over: its name and its text, one byte past the limit at most,
// which tells a file too large.
constexpr size_t kNameLimit = 256;
struct ScalaText {
  char name[kNameLimit];
  char text[kScalaFileLimit.bytes + 1];
};
ScalaText scalaTexts[2];  // the scale, the keyboard map
std::string tuningErrors;
TuningOffsets readTuning{};

// The file's name and text, or false and the reason as the command line gives it.
bool TextOf(const ScalaText& file, int nameSize, int textSize, TuningText* text) {
  const std::string_view name(file.name, static_cast<size_t>(std::clamp<int>(nameSize, 0, kNameLimit)));
  if (static_cast<size_t>(textSize) > kScalaFileLimit.bytes) {
    tuningErrors = std::string(name) + ": larger than " + std::to_string(kScalaFileLimit.bytes >> 20) +
                   " MiB, the limit for " + kScalaFileLimit.what;
    return false;
  }
  *text = {name, std::string_view(file.text, static_cast<size_t>(textSize))};
  return true;
}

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

// The buffers the page writes a file's name and text into: kind 0 the scale, 1 the keyboard map.
WEB_EXPORT char* web_scala_name(int kind) { return scalaTexts[kind == 1].name; }
WEB_EXPORT char* web_scala_text(int kind) { return scalaTexts[kind == 1].text; }
WEB_EXPORT int web_name_limit() { return static_cast<int>(kNameLimit); }
WEB_EXPORT int web_scala_limit() { return static_cast<int>(kScalaFileLimit.bytes); }
// Reads the tuning of a scale and a keyboard map (a size below 0: not given); without a scale, the
// keyboard map places the equal-tempered one. 1 when it can be played, else 0 and the errors.
WEB_EXPORT int web_read_tuning(int scaleName, int scaleSize, int keyboardName, int keyboardSize) {
  tuningErrors.clear();
  TuningText scale = kEqualScale, keyboard;
  if ((scaleSize >= 0 && !TextOf(scalaTexts[0], scaleName, scaleSize, &scale)) ||
      (keyboardSize >= 0 && !TextOf(scalaTexts[1], keyboardName, keyboardSize, &keyboard))) {
    return 0;
  }
  const TuningReading reading = TuningFromScala(scale, keyboardSize >= 0 ? &keyboard : nullptr);
  for (const std::string& error : reading.errors) {
    tuningErrors += error + "\n";
  }
  readTuning = TuningOffsetsOf(reading.tuning);
  return reading.errors.empty() ? 1 : 0;
}
WEB_EXPORT const char* web_tuning_errors() { return tuningErrors.c_str(); }
// Tenths of a cent from a name's equal-tempered place, C to B, of the tuning last read.
WEB_EXPORT int web_tuning_offset(int name) {
  return name >= 0 && name < kAttributeCount ? readTuning.tenths[name] : 0;
}

// A song's or a MIDI file's render, as tickhost render makes it (web/file_render.h).
std::string songName, songText, renderErrors;
std::vector<float> rendered;

WEB_EXPORT char* web_song_name(int size) {
  songName.assign(static_cast<size_t>(std::clamp<int>(size, 0, kNameLimit)), '\0');
  return songName.data();
}
WEB_EXPORT char* web_song_text(int size) {
  songText.assign(static_cast<size_t>(std::max(size, 0)), '\0');
  return songText.data();
}
// 1 and the samples (and any warnings), or 0 and every error as tickhost prints them.
WEB_EXPORT int web_render_song(int sampleRate) {
  renderErrors.clear();
  rendered.clear();
  MachineLibrary library;
  std::string error;
  if (!LinkedMachineLibrary("zt morvenda2", &GetInfo, &CreateMachine, &library, &error)) {
    renderErrors = error + "\n";
    return 0;
  }
  return RenderFile(library, songName, songText, GivenFiles(), sampleRate, &rendered, &renderErrors) ? 1 : 0;
}
WEB_EXPORT const char* web_render_errors() { return renderErrors.c_str(); }
WEB_EXPORT const float* web_rendered() { return rendered.data(); }
WEB_EXPORT int web_rendered_count() { return static_cast<int>(rendered.size()); }

// [audio thread] no allocation, no lock, no I/O.
WEB_EXPORT uint8_t* web_midi_buffer() { return midi; }
WEB_EXPORT int web_queue_midi(int offset, int size) {
  return size >= 1 && size <= 3 && synth.QueueMidi(offset, midi, static_cast<uint32_t>(size)) ? 1 : 0;
}
WEB_EXPORT int16_t* web_tuning_buffer() { return queuedTuning.tenths; }
WEB_EXPORT int web_queue_tuning(int offset) { return synth.QueueTuning(offset, queuedTuning) ? 1 : 0; }
WEB_EXPORT void web_set_control(int control, float value) { synth.SetControl(control, value); }
WEB_EXPORT void web_run(int frames) { synth.Run(frames); }
WEB_EXPORT const float* web_output() { return synth.Output(); }
