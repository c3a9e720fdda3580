/*
 * Turns MIDI bytes into a parsed MidiFile of bounded length, and the command-line options into
 * player settings. Reading goes from disk to the parser and then to the length check, stopping at
 * the first step that fails. Settings are built in layers, where a later one overwrites an
 * earlier: the machine's defaults, the preset, then each --set value, which is compiled as a cell
 * of a tiny song so that songs and options accept the same values. Faults are printed where they
 * are found, and callers get only true or false.
 */
#include "tickhost/midi_render.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "formats/song.h"
#include "hostkit/input_file.h"
#include "hostkit/machine_output.h"
#include "tickhost/command.h"

namespace {

constexpr int kChannels = 16;

// The values of a one-row song whose global column `parameter` holds text and every other cell
// none, against the machine's columns: a --set value is checked exactly as a song cell is.
CompiledSong CompileGlobalCell(const MachineInfo& info, int parameter, const std::string& text) {
  const SongLayout layout = LayoutOf(info);
  // For parameter 1 of three globals and the text 40, the row reads ".. 40 .. |", then one "..."
  // for each column of a track.
  std::string row;
  for (size_t g = 0; g < layout.globals.size(); ++g)
    row += (g > 0 ? " " : "") + (g == static_cast<size_t>(parameter) ? text : "..");
  row += " |";
  for (size_t t = 0; t < layout.track.size(); ++t) row += " ...";
  const std::string song = std::string(kSongFormatName) + " " + std::to_string(kSongFormatVersion) + "\ntracks " +
                           std::to_string(layout.minTracks) + "\npattern A 1\n" + row + "\norder A\n";
  return CompileSong(song, layout);
}

// A sound parameter's cell holds one or two hex digits; no value (..) leaves the parameter as the
// preset or the description set it, as an empty song cell leaves a value as it is.
bool IsByteCellText(const std::string& text) {
  // The cast matters: isxdigit is undefined for a negative char, which a byte above 0x7F can be.
  return !text.empty() && text.size() <= 2 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c));
  });
}

bool IsNoValueText(const std::string& text) { return text == ".."; }

// One --set NAME=VALUE against the machine's global parameters, with the song format's messages.
bool SetGlobal(const std::string& text, const MachineInfo& info, MidiSettings* settings) {
  // Splits at the first equals sign. Without one, name is the whole text, so a bare "Decay" can
  // match a parameter and has to be refused by the npos test below.
  const size_t equals = text.find('=');
  const std::string name = text.substr(0, equals);
  std::string names;
  int parameter = -1;
  for (int g = 0; g < info.globalParameterCount; ++g) {
    names += (g > 0 ? ", " : "") + std::string(info.parameters[g]->name);
    if (name == info.parameters[g]->name) parameter = g;
  }
  if (parameter < 0 || equals == std::string::npos) {
    PrintError("--set " + QuotedSongText(text) + ": expected NAME=VALUE with NAME one of " + names);
    return false;
  }
  const std::string value = text.substr(equals + 1);
  if (IsNoValueText(value)) return true;
  // A note parameter skips the hex check, and the song compiler alone judges its text.
  const bool note = info.parameters[parameter]->kind == kParameterNote;
  if (!note && !IsByteCellText(value)) {
    PrintError("--set " + QuotedSongText(text) + ": expected a hex byte (00 to FF) as in a song's " + name +
               " column, or .. to leave it as it is, found " + QuotedSongText(value));
    return false;
  }
  const CompiledSong song = CompileGlobalCell(info, parameter, value);
  if (!song.errors.empty()) {
    for (const SongError& error : song.errors) PrintError("--set " + QuotedSongText(text) + ": " + error.message);
    return false;
  }
  // The song has one pattern of one row, and its globals stand in the order of info.parameters, so
  // the same index finds the value.
  const Pattern& row = song.song.patterns.front();
  settings->globals[parameter] = song.song.Row(row, 0)[parameter];
  return true;
}

}  // namespace

bool ParseMidiSource(const std::string& label, const std::string& bytes, MidiFile* file) {
  MidiFileError error;
  if (!ReadMidiFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), file, &error)) {
    PrintError(FormatMidiError(label, error));
    return false;
  }
  // Warnings do not fail the parse; they are printed even if the file is then refused for its
  // length.
  for (const MidiFileWarning& warning : file->warnings) PrintError(FormatMidiWarning(label, warning));
  return true;
}

bool ReadMidiSource(const std::string& path, MidiFile* file) {
  std::string bytes, reason;
  if (!ReadInputFile(path, kMidiFileLimit, &bytes, &reason)) {
    PrintError("cannot read MIDI file " + path + ": " + reason);
    return false;
  }
  return ParseMidiSource(path, bytes, file);
}

namespace {

bool WithinLimit(const std::string& label, const char* verb, const MidiFile& file) {
  // The length is the time of the file's last tick, and a file of exactly the limit passes.
  const double seconds = file.Seconds(file.endTick);
  if (seconds <= kMaxMidiSeconds) return true;
  PrintError(label + ": lasts " + std::to_string(static_cast<int64_t>(seconds)) + " s; tickhost " + verb +
             " MIDI files of up to " + std::to_string(static_cast<int>(kMaxMidiSeconds)) + " s");
  return false;
}

}  // namespace

bool ReadMidiWithinLimit(const std::string& path, const char* verb, MidiFile* file) {
  // The order matters: the length is asked only of a file that parsed.
  return ReadMidiSource(path, file) && WithinLimit(path, verb, *file);
}

bool ParseMidiWithinLimit(const std::string& label, const std::string& bytes, const char* verb, MidiFile* file) {
  return ParseMidiSource(label, bytes, file) && WithinLimit(label, verb, *file);
}

// Channel c sets bit c - 1, so "1,2,10-12" gives 0x0E03. The mask is cleared first and filled item
// by item, so after a failure it holds only the items before the bad one.
bool ParseChannels(const std::string& text, uint16_t* mask, std::string* error) {
  *mask = 0;
  size_t start = 0;
  // The <= lets a trailing comma yield one last empty item, which stoi refuses, so "1," is an
  // error.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, end - start);
    const size_t dash = item.find('-');
    int first = 0, last = 0;
    try {
      size_t used = 0;
      first = std::stoi(item, &used);
      last = first;
      // In "10-12" the first stoi stops at the dash with used = 2; the second reads two more
      // characters, and adding dash + 1 = 3 makes 5, the item's whole length.
      if (dash != std::string::npos && used == dash) {
        last = std::stoi(item.substr(dash + 1), &used);
        used += dash + 1;
      }
      // Leftover text, as in "3x", joins stoi's own failures (no digits, a number too large) under
      // one message.
      if (used != item.size()) throw std::invalid_argument(item);
    } catch (const std::exception&) {
      *error = "--channels: expected channel numbers 1 to 16 and ranges such as 1,2,10-12, found \"" + item + "\"";
      return false;
    }
    if (first < 1 || last > kChannels || first > last) {
      *error = "--channels: expected channels from 1 to 16, found \"" + item + "\"";
      return false;
    }
    for (int c = first; c <= last; ++c) *mask = static_cast<uint16_t>(*mask | 1u << (c - 1));
    start = end + 1;
  }
  return true;
}

bool MakeMidiSettings(const MidiOptions& options, const MachineInfo& info, MidiRenderSettings* settings) {
  bool ok = true;
  settings->player = MidiPlayer::DefaultSettings(info);
  if (options.preset != nullptr) {
    // Bounded by both counts, since the machine may have fewer or more globals than a preset
    // holds.
    for (int g = 0; g < info.globalParameterCount && g < kGlobalParameterCount; ++g)
      settings->player.globals[g] = options.preset->values[g];
  }
  if (!options.channels.empty()) {
    std::string error;
    if (!ParseChannels(options.channels, &settings->channels, &error)) {
      PrintError(error);
      ok = false;
    }
  }
  // SetGlobal stands before && so that it runs, and prints its errors, even after an earlier
  // failure. When a name is repeated, the later value wins, except that ".." changes nothing.
  for (const std::string& set : options.sets) ok = SetGlobal(set, info, &settings->player) && ok;
  settings->player.polyphony = static_cast<uint8_t>(options.polyphony);
  settings->player.glideMs = static_cast<uint16_t>(options.glideMs);
  settings->player.legato = options.legato ? 1 : 0;
  return ok;
}
