// Writes the bundle's description, manifest.ttl, zt-morvenda2.ttl and presets.ttl, from the port
// table, the machine itself and the factory presets: the ranges and defaults are the machine's, the
// labelled points its value texts, and each preset sets the seven sound controls.
// Usage: ttl_writer BUNDLE_DIR BINARY_FILE_NAME UI_BINARY_FILE_NAME
#include <cstdio>
#include <string>
#include <vector>

#include "hostkit/presets.h"
#include "lv2/ports.h"
#include "lv2/synth_plugin.h"
#include "machine/description.h"
#include "machine/synth_machine.h"

namespace {

// Decay and Release texts depend on the rate; the labels give their times at this one.
constexpr int32_t kLabelRate = 48000;
// Spacing of the labelled values; LabelledValues() adds the ends and the default to them. A
// smaller step adds more lv2:scalePoint entries for every control of the kind kMachineValue.
constexpr int kLabelStep = 16;

// A fixed label for one value of one port, written by ScalePoints() before the machine's own
// texts. The label goes between quotes unescaped, so it must hold no quote or backslash.
struct NamedPoint {
  uint32_t port;
  int value;
  const char* label;
};
// Where the waveform's family changes (the wavetable generator's prototype waves).
const NamedPoint kNamedPoints[] = {
    {kPortWaveform, 0, "sawtooth"},
    {kPortWaveform, 129, "square"},
    {kPortWaveform, 254, "pulse 25 %"},
};

struct PathParameter {
  const char* uri;
  const char* label;
};
// PluginText() goes through this table twice, once to declare each entry as an lv2:Parameter with
// an atom:Path range and once to list it as patch:writable, so a new row gets both statements.
const PathParameter kPathParameters[] = {
    {kScalaParameterUri, "Scala tuning (.scl)"},
    {kKeyboardParameterUri, "Scala keyboard map (.kbm)"},
};

// Prefixes for zt-morvenda2.ttl alone. ManifestText() and PresetsText() carry shorter lists of
// their own, so a term from a new vocabulary needs its prefix in the list of the file that uses
// it.
const char* const kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// A null unit gives no line at all. Apart from "bins", which is described in place, the text is
// appended to the units: prefix, so it has to be a name of the LV2 units vocabulary: "db" gives
// units:unit units:db.
std::string Unit(const char* unit) {
  if (unit == nullptr) {
    return "";
  }
  if (std::string(unit) == "bins") {
    return "    units:unit [ a units:Unit ; rdfs:label \"bins\" ; units:symbol \"bins\" ; "
           "units:render \"%d bins\" ] ;\n";
  }
  return std::string("    units:unit units:") + unit + " ;\n";
}

// The values whose texts label a machine control: its ends, its default and every 16th value.
std::vector<int> LabelledValues(const ControlPort& c) {
  // Collects the minimum, the multiples of 16 strictly between the ends, the maximum, and last the
  // default if none of these covers it. A range of 1 to 40 with the default 20 gives 1, 16, 32,
  // 40, 20.
  std::vector<int> values{static_cast<int>(c.minimum)};
  for (int v = kLabelStep; v < c.maximum; v += kLabelStep) {
    // Strictly above, so that a minimum which is itself a multiple of 16 is not labelled twice.
    if (v > c.minimum) values.push_back(v);
  }
  values.push_back(static_cast<int>(c.maximum));
  const int d = static_cast<int>(c.defaultValue);
  if (d % kLabelStep != 0 && d != c.minimum && d != c.maximum) {
    values.push_back(d);
  }
  return values;
}

std::string ScalePoints(MachineBase& machine, const ControlPort& c) {
  std::string points;
  auto add = [&](int value, const char* label) {
    points += "    lv2:scalePoint [ rdfs:label \"" + std::string(label) + "\" ; rdf:value " +
              std::to_string(value) + " ] ;\n";
  };
  for (const NamedPoint& p : kNamedPoints) {
    if (p.port == c.index) add(p.value, p.label);
  }
  if (c.kind == ControlKind::kMachineValue) {
    // The machine counts its parameters from 0 and the port table from kFirstGlobalPort, so ports
    // of the kind kMachineValue must stand in the machine's parameter order.
    const int parameter = static_cast<int>(c.index - kFirstGlobalPort);
    for (int v : LabelledValues(c)) {
      // A value for which the machine gives a null text gets no scale point. add() copies the text
      // at once, before the next ValueText() call.
      if (const char* text = machine.ValueText(parameter, v)) add(v, text);
    }
  }
  return points;
}

// Decibels and cents keep one decimal, other kinds are rounded to whole numbers: -6 becomes "-6.0"
// as decibels and "-6" otherwise. ControlPortText() leaves out lv2:integer for the same two kinds,
// and the two choices have to stay in step.
std::string Number(const ControlPort& c, float v) {
  char text[32];
  const bool fraction = c.kind == ControlKind::kDecibels || c.kind == ControlKind::kCents;
  std::snprintf(text, sizeof(text), fraction ? "%.1f" : "%.0f", v);
  return text;
}

// Builds one port as a Turtle blank node without a separator after it; PluginText() puts the comma
// in front. Symbol and name are quoted unescaped, so the port table must keep quotes and
// backslashes out of them.
std::string ControlPortText(MachineBase& machine, const ControlPort& c) {
  std::string t = "  [\n    a lv2:InputPort, lv2:ControlPort ;\n";
  t += "    lv2:index " + std::to_string(c.index) + " ;\n";
  t += "    lv2:symbol \"" + std::string(c.symbol) + "\" ;\n";
  t += "    lv2:name \"" + std::string(c.name) + "\" ;\n";
  t += "    lv2:default " + Number(c, c.defaultValue) + " ;\n";
  t += "    lv2:minimum " + Number(c, c.minimum) + " ;\n";
  t += "    lv2:maximum " + Number(c, c.maximum) + " ;\n";
  if (c.kind == ControlKind::kToggle) {
    t += "    lv2:portProperty lv2:integer, lv2:toggled ;\n";
  } else if (c.kind != ControlKind::kDecibels && c.kind != ControlKind::kCents) {
    t += "    lv2:portProperty lv2:integer ;\n";
  }
  // Both parts may be empty, and otherwise end in a semicolon. Turtle accepts a semicolon before
  // the closing bracket, so no case needs special handling.
  t += Unit(c.unit) + ScalePoints(machine, c);
  t += "  ]";
  return t;
}

// The machine must have its timing and have been through Setup(), as main() does, before its value
// texts are asked for here. The window flag adds just the ui:ui link; the notify port is declared
// with or without a window.
std::string PluginText(MachineBase& machine, const std::string& binary, bool window) {
  std::string t = kPrefixes;
  // The Scala files a host's file chooser gives: read by the worker, kept in the state.
  for (const PathParameter& p : kPathParameters) {
    t += std::string("<") + p.uri + ">\n  a lv2:Parameter ;\n  rdfs:label \"" + p.label +
         "\" ;\n  rdfs:range atom:Path .\n\n";
  }
  // From here to the final full stop everything is one Turtle statement about the plug-in: each
  // property ends in a semicolon, and the port list has to come last because the full stop follows
  // it.
  t += "<" + std::string(kPluginUri) + ">\n";
  t += "  a lv2:Plugin, lv2:InstrumentPlugin, doap:Project ;\n";
  t += "  doap:name \"" + std::string(MachineDescription().name) + "\" ;\n";
  t += "  doap:maintainer [ foaf:name \"" + std::string(MachineDescription().author) + "\" ] ;\n";
  t += "  rdfs:comment \"A polyphonic wavetable synthesizer, the tracker machine zt morvenda2 played "
       "from MIDI.\" ;\n";
  t += "  lv2:binary <" + binary + "> ;\n";
  if (window) t += "  ui:ui <" + std::string(kUiUri) + "> ;\n";
  t += "  lv2:requiredFeature urid:map ;\n";
  t += "  lv2:optionalFeature lv2:hardRTCapable, work:schedule, log:log ;\n";
  t += "  lv2:extensionData state:interface, work:interface ;\n";
  for (const PathParameter& p : kPathParameters) t += "  patch:writable <" + std::string(p.uri) + "> ;\n";
  t += "  lv2:port\n";
  // The indexes 0, 1 and 2 of the first three ports are literals, while the later ones come from
  // lv2/ports.h. Renumbering the ports means changing both places.
  t += "  [\n    a lv2:InputPort, atom:AtomPort ;\n    atom:bufferType atom:Sequence ;\n"
       "    atom:supports midi:MidiEvent, time:Position, patch:Message ;\n    lv2:designation lv2:control ;\n"
       "    lv2:index 0 ;\n    lv2:symbol \"events\" ;\n    lv2:name \"Events\" ;\n  ] ,\n";
  t += "  [\n    a lv2:OutputPort, lv2:AudioPort ;\n    lv2:index 1 ;\n    lv2:symbol \"out\" ;\n"
       "    lv2:name \"Out\" ;\n  ] ,\n";
  t += "  [\n    a lv2:OutputPort, lv2:ControlPort ;\n    lv2:index 2 ;\n    lv2:symbol \"latency\" ;\n"
       "    lv2:name \"Latency\" ;\n    lv2:designation lv2:latency ;\n"
       "    lv2:portProperty lv2:reportsLatency, lv2:integer ;\n    units:unit units:frame ;\n"
       "    lv2:minimum 0 ;\n    lv2:maximum " +
       std::to_string(SynthPlugin::kLookahead) + " ;\n  ]";
  // The comma is written before each port, so the latency port above needs none and no stray comma
  // is left after the last one.
  for (uint32_t port = kFirstControlPort; port < kControlPortsEnd; ++port) {
    t += " ,\n" + ControlPortText(machine, Control(port));
  }
  // The window's meter and the tuning files' names (lv2/notify_message.h), after every older port.
  t += " ,\n  [\n    a lv2:OutputPort, atom:AtomPort ;\n    atom:bufferType atom:Sequence ;\n"
       "    atom:supports atom:Object ;\n    lv2:designation lv2:control ;\n    lv2:index " +
       std::to_string(kPortNotify) + " ;\n    lv2:symbol \"notify\" ;\n    lv2:name \"Notify\" ;\n  ]";
  t += " .\n";
  return t;
}

// Named once for both uses, the rdfs:seeAlso links in the manifest and the file main() writes, so
// that the links keep pointing at the real file.
const char* const kPresetFile = "presets.ttl";

// A preset's URI: the plug-in's, then its name, which jalv -p and other hosts take.
std::string PresetUri(const Preset& preset) { return std::string(kPluginUri) + ":preset:" + preset.name; }

// The window: an X11 UI that the host embeds (ui:parent) and pumps from its idle callback; it
// reads the host's scale factor and sample rate from the options when they are given.
std::string UiText(const std::string& uiBinary) {
  // Relies on the prefixes ManifestText() has already written, opts: among them. The port
  // notification finds its port by the symbol "notify", which must match the one in PluginText().
  return "\n<" + std::string(kUiUri) + ">\n  a ui:X11UI ;\n  ui:binary <" + uiBinary +
         "> ;\n  lv2:requiredFeature ui:idleInterface ;\n"
         "  lv2:optionalFeature ui:parent, ui:resize, ui:requestValue, opts:options, urid:map ;\n"
         "  lv2:extensionData ui:idleInterface ;\n"
         "  ui:portNotification [ ui:plugin <" +
         std::string(kPluginUri) + "> ; lv2:symbol \"notify\" ; ui:protocol atom:eventTransfer ] .\n";
}

std::string ManifestText(const std::string& binary, const std::string& uiBinary) {
  std::string t =
      "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
      "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
      "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
      "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
      "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
      "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";
  t += "<" + std::string(kPluginUri) + ">\n  a lv2:Plugin ;\n  lv2:binary <" + binary +
       "> ;\n  rdfs:seeAlso <zt-morvenda2.ttl> .\n";
  // An empty name leaves the window out here, and main() derives PluginText()'s window flag from
  // the same string, so the two files agree on whether there is a window.
  if (!uiBinary.empty()) t += UiText(uiBinary);
  for (const Preset& preset : FactoryPresets()) {
    t += "\n<" + PresetUri(preset) + ">\n  a pset:Preset ;\n  lv2:appliesTo <" + kPluginUri +
         "> ;\n  rdfs:seeAlso <" + kPresetFile + "> .\n";
  }
  return t;
}

std::string PresetsText() {
  std::string t =
      "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
      "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
  for (const Preset& preset : FactoryPresets()) {
    t += "\n<" + PresetUri(preset) + ">\n  a pset:Preset ;\n  lv2:appliesTo <" + kPluginUri + "> ;\n";
    t += "  rdfs:label \"" + std::string(preset.label) + "\" ;\n";
    t += "  rdfs:comment \"" + std::string(preset.description) + "\" ;\n  lv2:port";
    for (int k = 0; k < kGlobalPorts; ++k) {
      // Entry k of a preset's values belongs to port kFirstGlobalPort + k, so the presets must
      // follow the port order. The appended ".0" turns the whole number into a Turtle decimal, 64
      // into 64.0.
      t += std::string(k == 0 ? "" : " ,") + "\n    [ lv2:symbol \"" + Control(kFirstGlobalPort + k).symbol +
           "\" ; pset:value " + std::to_string(preset.values[k]) + ".0 ]";
    }
    t += " .\n";
  }
  return t;
}

// Replaces an existing file. The result is true only when the file opened, every byte was accepted
// and the close succeeded.
bool Write(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "ttl_writer: cannot write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose() stands first so that it also runs after a short write. Its result counts because
  // buffered bytes may reach the disk, and fail, only at the close.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The exit status is 2 for a wrong argument count, 1 when a file could not be written and 0 on
  // success, so a build step can tell them apart.
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: ttl_writer BUNDLE_DIR BINARY_FILE_NAME [UI_BINARY_FILE_NAME]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string binary = argv[2];
  const std::string uiBinary = argc == 4 ? argv[3] : "";  // none: a bundle without the window
  SynthMachine machine;
  // The machine holds a pointer to this, so it must live as long as texts are asked for. It is set
  // before Setup() and carries the rate behind the Decay and Release labels.
  TimingInfo timing{0, 0, kLabelRate, 1};
  machine.timing = &timing;
  machine.Setup(nullptr);
  // Stops at the first failure: the files after it are not written, and those before it stay in
  // the bundle.
  const bool ok = Write(dir + "/manifest.ttl", ManifestText(binary, uiBinary)) &&
                  Write(dir + "/zt-morvenda2.ttl", PluginText(machine, binary, !uiBinary.empty())) &&
                  Write(dir + "/" + kPresetFile, PresetsText());
  return ok ? 0 : 1;
}
