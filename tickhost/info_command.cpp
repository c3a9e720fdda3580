// tickhost info: the machine's description as a host shows it, or what a MIDI file holds.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formats/song.h"
#include "hostkit/presets.h"
#include "hostkit/printable_text.h"
#include "tickhost/command.h"
#include "tickhost/command_input.h"
#include "tickhost/midi_render.h"
#include "tickhost/number_text.h"
#include "tickhost/tuning_source.h"

namespace {

// CLI11 writes into these fields during the parse; an empty string means the option was not given.
struct InfoOptions {
  std::string machine;
  std::string file;  // a MIDI file to describe instead
  std::string tuning;
  std::string keyboard;
  bool presets = false;
};

constexpr int32_t kInfoSampleRate = 44100;  // the rate the value texts are asked at
constexpr int32_t kInfoSamplesPerTick = 1102;
constexpr size_t kTemposShown = 8;  // a longer tempo map is summed up after these
// Divided by a tempo's microseconds per quarter note it gives beats per minute: 60e6 / 500000 is
// 120.
constexpr double kMicrosecondsPerMinute = 60e6;

using Table = std::vector<std::vector<std::string>>;

// Columns padded to their widest cell, two spaces apart.
void PrintTable(const Table& table) {
  // Two passes: every row is measured before the first is printed. Rows may differ in length, so
  // the widths grow to the longest one.
  std::vector<size_t> widths;
  for (const auto& row : table) {
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const auto& row : table) {
    std::string line = " ";
    for (size_t c = 0; c < row.size(); ++c) {
      line += " " + row[c];
      // One space here and one ahead of the next cell make the gap of two. In a column 5 wide,
      // "ab" gets 5 - 2 + 1 = 4 spaces, then the next cell's own. The last cell is not padded, and
      // the loop below trims what empty cells leave at the end.
      if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 1, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
}

// Building a std::string from a null pointer is undefined, so a text the description leaves null
// becomes an empty cell.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// Shows the low byte only, in two digits at least: 10 gives 0A and 255 gives FF.
std::string Hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value) & 0xffu);
  return text;
}

// A byte shows in hexadecimal and decimal, 128 as "80 (128)". A note shows by name with its
// number, or as dots when it is the parameter's no value; that test must come before NoteName,
// which is for real notes.
std::string ValueOf(const ParameterInfo& parameter, int32_t value) {
  if (parameter.kind != kParameterNote) return Hex(value) + " (" + std::to_string(value) + ")";
  if (value == parameter.noValue) return "...";
  return NoteName(static_cast<uint8_t>(value)) + " (" + std::to_string(value) + ")";
}

const char* KindName(int32_t kind) {
  switch (kind) {
    case kParameterNote: return "note";
    case kParameterByte: return "byte";
    default: return "other";
  }
}

// One row per parameter, the global ones first and then those of a track, numbered through as
// ValueText expects them. A null machine is allowed and leaves the last column empty.
Table ParameterTable(const MachineInfo& info, MachineBase* machine) {
  Table table = {{"#", "name", "description", "kind", "range", "no value", "default", "default shows"}};
  const int count = info.globalParameterCount + info.trackParameterCount;
  for (int p = 0; p < count; ++p) {
    const ParameterInfo& parameter = *info.parameters[p];
    const char* text = machine != nullptr ? machine->ValueText(p, parameter.defaultValue) : nullptr;
    // Text copies the machine's string into the row before ValueText is called again. The no value
    // of a note is written as its plain number, because ValueOf would show it as dots and hide
    // which value it is.
    table.push_back({std::to_string(p), Text(parameter.name), Text(parameter.description),
                     KindName(parameter.kind),
                     ValueOf(parameter, parameter.minimum) + " to " + ValueOf(parameter, parameter.maximum),
                     parameter.kind == kParameterNote ? std::to_string(parameter.noValue)
                                                      : ValueOf(parameter, parameter.noValue),
                     ValueOf(parameter, parameter.defaultValue), Text(text)});
  }
  return table;
}

Table AttributeTable(const MachineInfo& info) {
  Table table = {{"#", "name", "range", "default"}};
  for (int a = 0; a < info.attributeCount; ++a) {
    const AttributeInfo& attribute = *info.attributes[a];
    table.push_back({std::to_string(a), Text(attribute.name),
                     std::to_string(attribute.minimum) + " to " + std::to_string(attribute.maximum),
                     std::to_string(attribute.defaultValue)});
  }
  return table;
}

// The description's command list: one command per line, numbered from 0 as the host does.
std::vector<std::string> Commands(const MachineInfo& info) {
  // An empty line in the middle still takes a number, so the commands after it keep theirs; a line
  // break at the very end adds nothing. "A\n\nB" gives A as 0, an empty 1 and B as 2.
  std::vector<std::string> commands;
  std::string text = Text(info.commands);
  for (size_t start = 0; start < text.size();) {
    // Without a further line break find returns npos, which min turns into the end of the text;
    // start then lands past the end and the loop stops.
    const size_t end = std::min(text.find('\n', start), text.size());
    commands.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return commands;
}

// The octave info shows a tuning in: middle C's, C-6 (key 60) to B-6, which holds A = 440 Hz.
constexpr int kShownOctaveKey = 60;

Table TuningTable(const Tuning& tuning) {
  Table table = {{"name", "attribute", "offset (cents)", "from the files", "note", "Hz", "cents above C"}};
  // The pitch the last column is measured from, so the row for C reads 0.000 whatever the tuning
  // does to C itself.
  const double c = KeyFrequency(tuning, kShownOctaveKey);
  for (int name = 0; name < kTunedNames; ++name) {
    // The attribute is a whole number of steps, and the offset is worked back from it. The column
    // from the files shows tuning.cents as it stands, so the two can differ by what the rounding
    // to steps costs.
    const int32_t value = tuning.attributes[name];
    const double hz = KeyFrequency(tuning, kShownOctaveKey + name);
    // The note byte has the octave in its high half and the name, counted from 1, in its low half:
    // name 0 gives 0x61 and name 11 gives 0x6C, so the name never spills into the octave. In the
    // last column a frequency 1.5 times that of C reads 701.955, as an octave is 1200 cents.
    table.push_back({TunedNameText(name), std::to_string(value),
                     Format("%+.1f", (value - kDefaultAttribute) / kTuningStepsPerCent),
                     Format("%+.3f", tuning.cents[name]), NoteName(static_cast<uint8_t>(0x60 | (name + 1))),
                     Format("%.3f", hz), Format("%.3f", 1200.0 * std::log2(hz / c))});
  }
  return table;
}

// The machine is loaded first because LoadTuningOption works against its library; a failure of
// either ends the command as bad input before anything is printed to standard output.
int RunTuningInfo(const InfoOptions& options) {
  MachineLibrary library;
  if (!LoadMachine(options.machine, &library)) return kExitBadInput;
  Tuning tuning;
  if (!LoadTuningOption(options.tuning, options.keyboard, library, &tuning)) return kExitBadInput;
  std::printf("tuning: %s%s%s\n", PrintableText(options.tuning).c_str(), options.keyboard.empty() ? "" : " with ",
              PrintableText(options.keyboard).c_str());
  std::printf("  the twelve note-name attributes (0 to 11) and the pitches they give in octave 6\n");
  PrintTable(TuningTable(tuning));
  return kExitOk;
}

// Needs no machine. The header takes its middle columns from kPresetParameterNames and the rows
// take theirs from each preset's values, so both must keep the same order and number for the
// columns to match.
int RunPresetInfo() {
  Table table = {{"preset", "label"}};
  for (const char* name : kPresetParameterNames) table.front().push_back(name);
  table.front().push_back("sound");
  for (const Preset& preset : FactoryPresets()) {
    std::vector<std::string> row = {preset.name, preset.label};
    // to_string takes the uint8_t as an int, so a value of 65 prints as 65 and not as a letter.
    for (uint8_t value : preset.values) row.push_back(std::to_string(value));
    row.push_back(preset.description);
    table.push_back(row);
  }
  std::printf("factory presets: %zu (render --preset NAME, or a song's preset line)\n", FactoryPresets().size());
  PrintTable(table);
  return kExitOk;
}

struct DestroyMachine {
  void operator()(MachineBase* machine) const { delete machine; }
};

int RunInfo(const std::string& machinePath) {
  // Declared before the machine so that it is destroyed after it: the machine's code comes from
  // this library, and info points to what the library describes.
  MachineLibrary library;
  if (!LoadMachine(machinePath, &library)) return kExitBadInput;
  const MachineInfo& info = *library.info;
  // Value texts come from a machine set up as a host would before showing its parameters.
  std::unique_ptr<MachineBase, DestroyMachine> machine(library.createMachine());
  // The machine gets a pointer to this, not a copy, so it has to stay in place while value texts
  // are asked for.
  TimingInfo timing{0, 0, kInfoSampleRate, kInfoSamplesPerTick};
  // A library that creates no machine still gets its description printed, only without the value
  // texts.
  if (machine) {
    // Set before Setup, so that Setup can already read the sample rate.
    machine->timing = &timing;
    machine->Setup(nullptr);
  }
  std::printf("%s (%s)\n", Text(info.name).c_str(), Text(info.shortName).c_str());
  std::printf("  author: %s\n", Text(info.author).c_str());
  std::printf("  library: %s\n", PrintableText(library.path).c_str());
  std::printf("  type: %d (%s), interface version %d, flags %d\n", info.type,
              info.type == kMachineGenerator ? "generator" : "not a generator", info.version, info.flags);
  std::printf("  tracks: %d to %d\n", info.minTracks, info.maxTracks);
  std::printf("\nparameters: %d global, then %d per track (value texts at %d Hz)\n", info.globalParameterCount,
              info.trackParameterCount, kInfoSampleRate);
  PrintTable(ParameterTable(info, machine.get()));
  std::printf("\nattributes: %d\n", info.attributeCount);
  PrintTable(AttributeTable(info));
  const std::vector<std::string> commands = Commands(info);
  std::printf("\ncommands: %zu\n", commands.size());
  for (size_t k = 0; k < commands.size(); ++k) std::printf("  %zu  %s\n", k, commands[k].c_str());
  return kExitOk;
}

// A file counts its ticks either per quarter note, where tempo changes set the speed, or per SMPTE
// frame, where they play no part: 25 frames of 40 ticks are 1000 ticks a second.
std::string TimeDivision(const MidiFile& file) {
  if (!file.smpte) return std::to_string(file.ticksPerQuarter) + " ticks per quarter note";
  // A stored rate of 29 stands for 30 drop-frame, which really runs at 29.97 frames per second.
  const std::string fps =
      file.framesPerSecond == 29 ? "29.97 (30 drop-frame)" : std::to_string(file.framesPerSecond);
  return "SMPTE time, " + fps + " frames per second, " + std::to_string(file.ticksPerFrame) + " ticks per frame";
}

void PrintNotes(const MidiFileSummary& summary) {
  // The channels in use are counted ahead of the loop that lists them, because the total line
  // comes first.
  int channels = 0;
  for (const MidiChannelSummary& c : summary.channels) channels += c.notes > 0 ? 1 : 0;
  std::printf("  notes: %d on %d channel%s, at most %d held at once\n", summary.notes, channels,
              channels == 1 ? "" : "s", summary.mostAtOnce);
  for (int c = 0; c < MidiFileSummary::kChannels; ++c) {
    const MidiChannelSummary& channel = summary.channels[c];
    // A channel without notes has no lowest or highest key to show.
    if (channel.notes == 0) continue;
    // Channels are indexed from 0 but numbered from 1 for the reader: index 9 prints as channel
    // 10.
    std::printf("    channel %d: %d note%s, keys %d to %d\n", c + 1, channel.notes, channel.notes == 1 ? "" : "s",
                channel.lowestKey, channel.highestKey);
  }
}

void PrintTempos(const MidiFile& file) {
  std::printf("  tempo changes: %zu%s\n", file.tempos.size(),
              file.smpte && !file.tempos.empty() ? " (not used: SMPTE time)" : "");
  // The list is printed even for SMPTE time, where the line above says that it is not used.
  for (size_t k = 0; k < file.tempos.size() && k < kTemposShown; ++k) {
    const TempoChange& t = file.tempos[k];
    std::printf("    tick %llu at %.3f s: %.2f bpm\n", static_cast<unsigned long long>(t.tick),
                file.Seconds(t.tick), kMicrosecondsPerMinute / t.microsecondsPerQuarter);
  }
  // The test also keeps the unsigned subtraction from wrapping round when there are fewer changes
  // than are shown. With 11 changes, 8 are listed and the line says "and 3 more".
  if (file.tempos.size() > kTemposShown) std::printf("    and %zu more\n", file.tempos.size() - kTemposShown);
}

// The controllers' names in the MIDI standard, for the numbers a file uses; others show by number.
struct ControllerName {
  uint8_t number;
  const char* name;
};
// Numbers may be missing here: ControllerText searches the whole table and shows an unlisted one
// bare, so 64 gives "64 (sustain pedal)" and 3 gives "3".
constexpr ControllerName kControllerNames[] = {
    {0, "bank select"},
    {1, "modulation"},
    {2, "breath"},
    {4, "foot"},
    {5, "portamento time"},
    {6, "data entry"},
    {7, "volume"},
    {8, "balance"},
    {10, "pan"},
    {11, "expression"},
    {32, "bank select LSB"},
    {38, "data entry LSB"},
    {64, "sustain pedal"},
    {65, "portamento"},
    {66, "sostenuto"},
    {67, "soft pedal"},
    {68, "legato pedal"},
    {69, "hold 2"},
    {70, "sound variation"},
    {71, "timbre"},
    {72, "release time"},
    {73, "attack time"},
    {74, "brightness"},
    {75, "decay time"},
    {84, "portamento control"},
    {91, "reverb"},
    {93, "chorus"},
    {96, "data increment"},
    {97, "data decrement"},
    {98, "NRPN LSB"},
    {99, "NRPN MSB"},
    {100, "RPN LSB"},
    {101, "RPN MSB"},
    {120, "all sound off"},
    {121, "reset controllers"},
    {122, "local control"},
    {123, "all notes off"},
    {124, "omni off"},
    {125, "omni on"},
    {126, "mono"},
    {127, "poly"},
};

std::string ControllerText(int number) {
  for (const ControllerName& c : kControllerNames) {
    if (c.number == number) return std::to_string(number) + " (" + c.name + ")";
  }
  return std::to_string(number);
}

void PrintOthers(const MidiFileSummary& summary) {
  std::string numbers;
  for (int c = 0; c < 128; ++c) {
    // The separator goes in front of every entry but the first, which leaves none at the end.
    if (summary.controllers[c]) numbers += (numbers.empty() ? "" : ", ") + ControllerText(c);
  }
  std::printf("  pitch bends: %d\n", summary.pitchBends);
  // A count first, as on the other lines; the numbers said to be numbers, with their names.
  if (summary.controllerMessages == 0) {
    std::printf("  controller messages: 0\n");
  } else {
    // A comma in the list means more than one controller. This holds because no name in
    // kControllerNames contains a comma; a new name must not have one either.
    std::printf("  controller messages: %d, to controller number%s %s\n", summary.controllerMessages,
                numbers.find(',') == std::string::npos ? "" : "s", numbers.c_str());
  }
  std::printf("  other channel messages (not played): %d\n", summary.otherMessages);
}

// Works from bytes already read and never opens the path, which serves only for messages and the
// heading. No machine is loaded, so a MIDI file can be described without one.
int RunMidiInfo(const std::string& path, const std::string& bytes) {
  MidiFile file;
  if (!ParseMidiSource(path, bytes, &file)) return kExitBadInput;
  std::printf("%s: Standard MIDI File, format %d, %d track%s, %s\n", PrintableText(path).c_str(), file.format,
              file.trackCount, file.trackCount == 1 ? "" : "s", TimeDivision(file).c_str());
  std::printf("  length: %.3f s (%llu ticks, to the last end of track)\n", file.Seconds(file.endTick),
              static_cast<unsigned long long>(file.endTick));
  const MidiFileSummary summary = Summarize(file);
  PrintNotes(summary);
  PrintTempos(file);
  PrintOthers(summary);
  std::printf("  tuning messages: %zu\n", file.tunings.size());
  return kExitOk;
}

// What info shows, for the messages that refuse anything else.
constexpr const char* kInfoShows =
    "a MIDI file (.mid), a scale (--tuning FILE.scl), the factory presets (--presets), or with none of them the "
    "machine";

}  // namespace

CommandRun SetUpInfo(CLI::App& command) {
  // Shared with the returned function, since CLI11 fills the options in after this set-up has
  // returned and the function reads them later still.
  auto options = std::make_shared<InfoOptions>();
  AddMachineOption(command, &options->machine);
  command.add_option("file", options->file, "instead, show what a MIDI file (.mid) holds");
  CLI::Option* tuning = command.add_option(
      "--tuning", options->tuning, "instead, show the offsets and pitches a 12-note Scala scale (.scl) gives");
  // Refused by CLI11 without --tuning, so only RunTuningInfo has to read it.
  command.add_option("--keyboard", options->keyboard, "a Scala keyboard map (.kbm) for --tuning")->needs(tuning);
  // CLI11 refuses --presets with --tuning itself; a file given with either of them is refused
  // below, by a message that lists what info can show.
  command.add_flag("--presets", options->presets, "instead, list the factory presets")->excludes(tuning);
  return [options] {
    if (!options->file.empty()) {
      // At most one of the two can be set here, so the order of the tests does not matter.
      const char* other = options->presets ? "--presets" : !options->tuning.empty() ? "--tuning" : nullptr;
      if (other != nullptr) {
        PrintError(options->file + " and " + other + ": info shows one at a time: " + kInfoShows);
        // The casts give every return the type int: a lambda without a declared return type must
        // deduce the same one from all of them, and the Run functions return int.
        return static_cast<int>(kExitBadInput);
      }
      CommandInput input;
      // The path is not empty here, so the built-in demo song is never read in its place. With
      // kStayOpen, a file of neither kind comes back as kOther instead of being read whole as a
      // song, and the check below turns it away like a song.
      if (!ReadCommandInput(options->file, OtherInputs::kStayOpen, &input)) return static_cast<int>(kExitBadInput);
      if (input.kind != InputKind::kMidi) {
        PrintError(options->file + ": not a MIDI file; info shows " + kInfoShows);
        return static_cast<int>(kExitBadInput);
      }
      return RunMidiInfo(options->file, input.midi);
    }
    if (options->presets) return RunPresetInfo();
    // The machine is what remains when no file, --presets or --tuning was given. RunTuningInfo
    // takes all the options because it needs the machine and the keyboard map as well.
    return options->tuning.empty() ? RunInfo(options->machine) : RunTuningInfo(*options);
  };
}
