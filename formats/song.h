// The song text format: a pure translation from text to a playable song, or to every error the
// text holds, each with its line and column. Reading the text knows no machine (ParseSong); checking
// it against a machine's columns (CompileSong) turns it into the values of each tick. Nothing here
// touches files, the clock or global state, so any text can be fed in, fuzzers' included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/machine_interface.h"
#include "hostkit/printable_text.h"
#include "hostkit/tuning.h"

// The first line of every song file; a later version of the format will raise the number.
constexpr const char* kSongFormatName = "tickhost-song";
constexpr int kSongFormatVersion = 1;

// Limits that keep a song's memory proportional to its text.
constexpr int kMaxPatternRows = 1024;
constexpr int kMinBpm = 1;
constexpr int kMaxBpm = 1000;
constexpr int kDefaultSongBpm = 120;  // a song without a tempo line
constexpr int kMinTicksPerBeat = 1;
constexpr int kMaxTicksPerBeat = 64;
constexpr int kMaxSongGainDb = 60;  // either way, as --gain

struct SongError {
  int line = 0;    // from 1
  int column = 0;  // from 1, in bytes
  std::string message;
};

// "FILE:LINE:COLUMN: message", the form editors and compilers use; the name made printable.
std::string FormatSongError(std::string_view file, const SongError& error);

// Song text as a message quotes it: in double quotes, made printable (hostkit/printable_text.h).
std::string QuotedSongText(std::string_view text);

// ---- The text as written -------------------------------------------------------------------------

enum class CellKind : uint8_t { kEmpty, kNote, kByte };

struct Cell {
  CellKind kind = CellKind::kEmpty;
  uint8_t value = 0;  // the note byte (octave << 4 | name 1..12, or kNoteOff) or the byte
  int column = 0;
  std::string text;  // as written, for messages
};

struct CellGroup {
  int column = 0;  // where the group's text starts
  std::vector<Cell> cells;
};

struct Row {
  int line = 0;
  std::vector<CellGroup> groups;  // the global group, then one per track
};

struct PatternText {
  std::string name;
  int line = 0;
  int column = 0;
  int length = 0;  // declared number of rows; 0: as many as written
  std::vector<Row> rows;
};

struct Placed {  // a name or number with its place in the text
  std::string text;
  int line = 0;
  int column = 0;
};

// A whole number whose range is the machine's, so that only compiling can judge it.
struct NumberText {
  int32_t value = 0;  // held at the int32_t limit it passes, so that every range refuses it
  std::string text;   // as written, for messages
  int column = 0;
};

struct AttributeText {
  int line = 0;
  NumberText index;
  NumberText value;
};

// A tuning line: a .scl file and optionally a .kbm file, named relative to the song's folder.
struct TuningLine {
  Placed scale;     // line 0: the song has no tuning line
  Placed keyboard;  // empty text: no keyboard map
};

struct SongText {
  int bpm = kDefaultSongBpm;
  int ticksPerBeat = 4;
  double gainDb = 0.0;
  int tracksLine = 0;  // 0: no tracks line
  int tracksColumn = 0;
  bool tracksRead = false;  // the tracks line holds a whole number
  NumberText tracks;
  std::vector<AttributeText> attributes;
  std::vector<PatternText> patterns;
  std::vector<Placed> order;
  TuningLine tuning;
  Placed preset;  // line 0: no preset line
};

struct ParsedSong {
  SongText song;
  std::vector<SongError> errors;  // in the order of the text
};

// Reads the format's syntax only: directives, rows and cells, numbers and their ranges.
ParsedSong ParseSong(std::string_view text);

// ---- The machine's side --------------------------------------------------------------------------

// What one column or attribute may hold, from the machine's description.
struct ColumnRule {
  std::string name;
  bool note = false;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t noValue = 0;
  int32_t defaultValue = 0;
};

struct SongLayout {
  std::vector<ColumnRule> globals;
  std::vector<ColumnRule> track;
  std::vector<ColumnRule> attributes;
  int minTracks = 1;
  int maxTracks = 1;
};

// The columns of a machine. Only note and byte parameters fit the format; unsupported lists the
// indexes of any other kind, so that the caller can refuse the machine.
SongLayout LayoutOf(const MachineInfo& info, std::vector<int>* unsupported = nullptr);

// ---- The song ready to play -----------------------------------------------------------------------

struct Pattern {
  std::string name;
  int length = 0;              // rows played
  std::vector<uint8_t> ticks;  // the written rows, tickStride bytes each; later rows hold no value
};

struct Song {
  int bpm = kDefaultSongBpm;
  int ticksPerBeat = 4;
  double gainDb = 0.0;  // the song's own level, added to the command line's --gain
  int tracks = 1;
  int globalCount = 0;
  int trackCount = 0;               // parameters per track
  int tickStride = 0;               // globalCount + tracks * trackCount: globals first, then each track
  std::vector<int32_t> attributes;  // every attribute of the machine
  // What the first tick gives a global parameter that its row leaves without a value: a preset's
  // values, or empty for the description's defaults. With startGlobalsWin they replace the first
  // row's written values too (a preset chosen on the command line).
  std::vector<uint8_t> startGlobals;
  bool startGlobalsWin = false;
  // The tuning files the song names, for the caller that reads files to apply (ApplyTuning);
  // until then the tuning attributes hold their defaults.
  TuningLine tuning;
  std::vector<uint8_t> emptyTick;  // no-value codes only
  std::vector<Pattern> patterns;
  std::vector<int> order;  // indexes into patterns

  int64_t TickCount() const;
  // Output samples per tick at a rate: the rate's beat divided into ticks, rounded, at least 1.
  int32_t SamplesPerTick(int32_t sampleRate) const;
  // The values of one row of a pattern, written or not.
  const uint8_t* Row(const Pattern& pattern, int row) const;
};

struct CompiledSong {
  Song song;
  std::vector<SongError> errors;  // all of them, sorted by position
};

// ParseSong, then every check against the layout; the song is meaningful only without errors.
CompiledSong CompileSong(std::string_view text, const SongLayout& layout);

// The machine has the twelve note-name offsets that a tuning sets (attributes 0 to 11, from 0 to
// 24000 around 12000), as zt morvenda2 does.
bool TakesTuning(const SongLayout& layout);
// The machine's global parameters are the seven that the factory presets set.
bool TakesPresets(const SongLayout& layout);
// The preset's values as the song's start values; false when the machine cannot take them.
bool SetPreset(const SongLayout& layout, std::string_view name, bool winsOverFirstRow, Song* song);

// How a note byte is written ("C-4", "C#4", "off"), and the inverse; false for no note name.
std::string NoteName(uint8_t note);
bool ParseNoteName(std::string_view text, uint8_t* note);
