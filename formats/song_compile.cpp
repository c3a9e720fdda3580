// Checking a read song against a machine's columns and turning its rows into tick values.
#include <algorithm>
#include <cmath>
#include <map>

#include "formats/song.h"
#include "hostkit/presets.h"

namespace {

// Shows the low eight bits as two digits, 127 as "7F", the way a byte cell is written.
std::string Hex(int32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 0xf], kDigits[value & 0xf]};
}

std::string ColumnNames(const std::vector<ColumnRule>& rules) {
  std::string names;
  for (const ColumnRule& rule : rules) {
    names += (names.empty() ? "" : " ") + rule.name;
  }
  return names;
}

ColumnRule RuleOf(const ParameterInfo& parameter) {
  // The values are matched by position, so their order has to follow ColumnRule's fields.
  return {parameter.name != nullptr ? parameter.name : "?",
          parameter.kind == kParameterNote,
          parameter.minimum,
          parameter.maximum,
          parameter.noValue,
          parameter.defaultValue};
}

// Checks a song's text against the layout; each check adds its errors and fills its part of the song.
class Compiler {
 public:
  Compiler(const SongLayout& layout, std::vector<SongError>* errors) : layout_(layout), errors_(*errors) {}
  void Compile(const SongText& text, Song* song);

 private:
  void Error(int line, int column, std::string message) { errors_.push_back({line, column, std::move(message)}); }
  void Tracks(const SongText& text, Song* song);
  void Attributes(const SongText& text, Song* song);
  void Patterns(const SongText& text, Song* song);
  void RowValues(const Row& row, int tracks, uint8_t* values);
  int TracksWritten(const Row& row) const;
  void CheckRowAlone(const Row& row);
  void GroupValues(const CellGroup& group, const std::vector<ColumnRule>& rules, const std::string& what, int line,
                   uint8_t* values);
  void CellValue(const Cell& cell, const ColumnRule& rule, int line, uint8_t* value);
  void Order(const SongText& text, Song* song);
  void TuningFiles(const SongText& text, Song* song);
  void StartPreset(const SongText& text, Song* song);

  const SongLayout& layout_;
  std::vector<SongError>& errors_;
  // Set once the tracks line is present, readable and in range. Until then rows are checked for
  // errors but not turned into ticks.
  bool tracksKnown_ = false;
  struct Named {
    int index;  // into the song's patterns
    int line;   // of its definition
  };
  // The first definition of each pattern name; Patterns fills it and Order looks names up in it.
  std::map<std::string, Named> patterns_;
};

// On an error song->tracks keeps its default of 1, so the stride and the empty tick that Compile
// builds next still agree with each other.
void Compiler::Tracks(const SongText& text, Song* song) {
  if (text.tracksLine == 0) {
    Error(1, 1, "expected a tracks line, such as \"tracks 4\"");
    return;
  }
  if (!text.tracksRead) return;  // reported by the reader
  // A number too large for int32_t is held at the limit, so this test refuses it too; the message
  // shows the text as written.
  if (text.tracks.value < layout_.minTracks || text.tracks.value > layout_.maxTracks) {
    Error(text.tracksLine, text.tracksColumn,
          "expected " + std::to_string(layout_.minTracks) + " to " + std::to_string(layout_.maxTracks) +
              " tracks for this machine, found " + text.tracks.text);
    return;
  }
  song->tracks = text.tracks.value;
  tracksKnown_ = true;
}

void Compiler::Attributes(const SongText& text, Song* song) {
  // Defaults go in first, so that the vector has one value per attribute of the machine and an
  // attribute line only replaces its own.
  for (const ColumnRule& rule : layout_.attributes) {
    song->attributes.push_back(rule.defaultValue);
  }
  std::map<int, int> lineOf;
  for (const AttributeText& attribute : text.attributes) {
    const int count = static_cast<int>(layout_.attributes.size());
    const NumberText& index = attribute.index;
    if (index.value < 0 || index.value >= count) {
      Error(attribute.line, index.column,
            count == 0
                ? "expected no attribute line: this machine has no attributes"
                : "expected an attribute index from 0 to " + std::to_string(count - 1) + ", found " + index.text);
      continue;
    }
    const ColumnRule& rule = layout_.attributes[index.value];
    // The line is recorded before its value is checked, so a repeat is reported even when the
    // first value was out of range. The first line's value is the one kept.
    if (const auto [at, fresh] = lineOf.emplace(index.value, attribute.line); !fresh) {
      Error(attribute.line, index.column,
            "expected each attribute once, found attribute " + std::to_string(index.value) +
                " again (first on line " + std::to_string(at->second) + ")");
      continue;
    }
    const NumberText& value = attribute.value;
    if (value.value < rule.minimum || value.value > rule.maximum) {
      Error(attribute.line, value.column,
            "expected " + rule.name + " from " + std::to_string(rule.minimum) + " to " +
                std::to_string(rule.maximum) + ", found " + value.text);
      continue;
    }
    song->attributes[index.value] = value.value;
  }
}

// Writes the byte only when the cell passes every check. An empty or refused cell leaves what the
// caller put there, which for a real tick is the column's no-value code.
void Compiler::CellValue(const Cell& cell, const ColumnRule& rule, int line, uint8_t* value) {
  if (cell.kind == CellKind::kEmpty) return;
  if (rule.note && cell.kind != CellKind::kNote) {
    Error(line, cell.column,
          "expected a note (C-4, C#4, off) or ... in the " + rule.name + " column, found " +
              QuotedSongText(cell.text));
    return;
  }
  if (!rule.note && cell.kind != CellKind::kByte) {
    Error(line, cell.column,
          "expected a hex byte or .. in the " + rule.name + " column, found " + QuotedSongText(cell.text));
    return;
  }
  // Note off is a code rather than a pitch, so it is accepted whatever the column's range.
  const bool noteOff = rule.note && cell.value == kNoteOff;
  // Note bytes compare in pitch order because the octave is in the high four bits: C-4 is 0x41
  // (65), B-4 is 0x4C (76) and C-5 is 0x51 (81).
  if (!noteOff && (cell.value < rule.minimum || cell.value > rule.maximum)) {
    const std::string range =
        rule.note
            ? NoteName(static_cast<uint8_t>(rule.minimum)) + " to " + NoteName(static_cast<uint8_t>(rule.maximum))
            : Hex(rule.minimum) + " to " + Hex(rule.maximum) + " (" + std::to_string(rule.minimum) + " to " +
                  std::to_string(rule.maximum) + ")";
    Error(line, cell.column, "expected " + rule.name + " from " + range + ", found " + QuotedSongText(cell.text));
    return;
  }
  *value = cell.value;
}

void Compiler::GroupValues(const CellGroup& group, const std::vector<ColumnRule>& rules, const std::string& what,
                           int line, uint8_t* values) {
  // With a wrong number of cells there is no telling which column each belongs to, so the group
  // gets this one error and its cells are not checked.
  if (group.cells.size() != rules.size()) {
    Error(line, group.column,
          "expected " + std::to_string(rules.size()) + " cells in " + what + " (" + ColumnNames(rules) +
              "), found " + std::to_string(group.cells.size()));
    return;
  }
  // Each column takes one byte, so values needs room for rules.size() bytes.
  for (size_t k = 0; k < rules.size(); ++k) {
    CellValue(group.cells[k], rules[k], line, values + k);
  }
}

// Splits a row into its groups and writes them in tick order; values must hold the global bytes
// followed by those of the given number of tracks.
void Compiler::RowValues(const Row& row, int tracks, uint8_t* values) {
  const size_t expected = 1 + static_cast<size_t>(tracks);
  // A machine without global parameters has an empty global group, which a leading | hides.
  const size_t globalGroups = layout_.globals.empty() && row.groups.size() + 1 == expected ? 0 : 1;
  // For 4 tracks, expected is 5. Five groups pass with globalGroups 1; four pass only on a machine
  // without global parameters, where globalGroups is 0 and 4 + 1 - 0 = 5.
  if (row.groups.size() + 1 - globalGroups != expected) {
    // A row without groups is reported at column 1, since front() needs at least one group.
    Error(row.line, row.groups.empty() ? 1 : row.groups.front().column,
          "expected " + std::to_string(expected) + " column groups separated by | (the global columns, then " +
              std::to_string(tracks) + (tracks == 1 ? " track" : " tracks") + "), found " +
              std::to_string(row.groups.size()));
    return;
  }
  if (globalGroups == 1) GroupValues(row.groups[0], layout_.globals, "the global group", row.line, values);
  for (int t = 0; t < tracks; ++t) {
    // Track t starts after the globals and the t tracks before it: with 2 globals and 3 parameters
    // per track, the second track (t = 1) starts at byte 2 + 3 = 5.
    GroupValues(row.groups[t + globalGroups], layout_.track, "track " + std::to_string(t + 1), row.line,
                values + layout_.globals.size() + t * layout_.track.size());
  }
}

// The tracks a row holds as written: every group after the global one (which a machine without
// global parameters may leave out).
int Compiler::TracksWritten(const Row& row) const {
  const int groups = static_cast<int>(row.groups.size());
  // Without global parameters, "| a | b" has an empty first group and "a | b" has none, and both
  // count as 2 tracks. The count matches what RowValues expects, so CheckRowAlone never causes an
  // error about the number of groups.
  const bool globalGroup = !layout_.globals.empty() || (groups > 1 && row.groups.front().cells.empty());
  return groups - (globalGroup && groups > 0 ? 1 : 0);
}

// While the tracks line is in error a row is still checked, against the tracks it holds, so that
// its errors are listed with the tracks line's; only its number of groups cannot be judged.
void Compiler::CheckRowAlone(const Row& row) {
  const int tracks = TracksWritten(row);
  if (tracks == 0) return;
  // A scratch buffer: the values are thrown away and only the errors count.
  std::vector<uint8_t> values(layout_.globals.size() + tracks * layout_.track.size());
  RowValues(row, tracks, values.data());
}

void Compiler::Patterns(const SongText& text, Song* song) {
  for (const PatternText& written : text.patterns) {
    // The index is the place the pattern will take. It stays right because a pattern is pushed
    // only when its name is new.
    const Named named{static_cast<int>(song->patterns.size()), written.line};
    // emplace leaves an existing entry alone, so a repeated name keeps pointing at its first
    // definition. The repeat is still checked below for its own errors, then dropped.
    const auto [at, fresh] = patterns_.emplace(written.name, named);
    if (!fresh) {
      Error(written.line, written.column,
            "expected a new pattern name, found " + QuotedSongText(written.name) + " again (first on line " +
                std::to_string(at->second.line) + ")");
    }
    Pattern pattern;
    pattern.name = written.name;
    // A pattern declared with 64 rows but written with 4 plays 64; ticks holds the 4, and
    // Song::Row supplies empty ticks for the rest.
    pattern.length = written.length > 0 ? written.length : static_cast<int>(written.rows.size());
    if (pattern.length == 0) {
      Error(written.line, written.column,
            "expected rows in pattern " + QuotedSongText(written.name) + " or its number of rows after the name");
    }
    if (tracksKnown_) {
      pattern.ticks.reserve(written.rows.size() * song->tickStride);
      for (const Row& row : written.rows) {
        // Each row starts as a copy of the empty tick, so the cells that CellValue leaves alone
        // hold their no-value codes.
        pattern.ticks.insert(pattern.ticks.end(), song->emptyTick.begin(), song->emptyTick.end());
        // The pointer to the row just added is taken after the insert, since growing the vector
        // can move its data.
        RowValues(row, song->tracks, pattern.ticks.data() + pattern.ticks.size() - song->tickStride);
      }
    } else {
      for (const Row& row : written.rows) CheckRowAlone(row);
    }
    if (fresh) song->patterns.push_back(std::move(pattern));
  }
}

void Compiler::Order(const SongText& text, Song* song) {
  if (text.order.empty()) {
    Error(1, 1, "expected an order line naming the patterns to play, such as \"order A B A\"");
  }
  for (const Placed& entry : text.order) {
    // Patterns has already run, so an order line may stand before the patterns it names. "order A
    // B A" with A defined first and B second gives 0, 1, 0.
    const auto found = patterns_.find(entry.text);
    if (found == patterns_.end()) {
      Error(entry.line, entry.column, "expected the name of a pattern, found " + QuotedSongText(entry.text));
      continue;
    }
    song->order.push_back(found->second.index);
  }
}

// Stores the file names only; the tuning attributes keep their defaults until the caller applies
// the files.
void Compiler::TuningFiles(const SongText& text, Song* song) {
  const TuningLine& tuning = text.tuning;
  if (tuning.scale.text.empty()) return;
  if (!TakesTuning(layout_)) {
    Error(tuning.scale.line, tuning.scale.column,
          "expected no tuning line: this machine has no twelve note-name offsets (attributes 0 to 11 from " +
              std::to_string(kAttributeMinimum) + " to " + std::to_string(kAttributeMaximum) + ")");
    return;
  }
  // The tuning sets every note name; an attribute line beside it would be overwritten unseen.
  for (const AttributeText& attribute : text.attributes) {
    if (attribute.index.value >= kFirstTuningAttribute &&
        attribute.index.value < kFirstTuningAttribute + kTunedNames) {
      Error(attribute.line, attribute.index.column,
            "expected no attribute " + attribute.index.text + " beside the tuning line (line " +
                std::to_string(tuning.scale.line) + "), which sets the twelve note-name offsets");
    }
  }
  song->tuning = tuning;
}

void Compiler::StartPreset(const SongText& text, Song* song) {
  const Placed& preset = text.preset;
  if (preset.text.empty()) return;
  if (!TakesPresets(layout_)) {
    Error(preset.line, preset.column,
          "expected no preset line: this machine's global parameters are not the presets' (" +
              ColumnNames(layout_.globals) + ")");
    return;
  }
  // The false lets values written in the song's first row win over the preset's.
  if (!SetPreset(layout_, preset.text, false, song)) {
    Error(preset.line, preset.column,
          "expected the name of a factory preset (" + PresetNames() + "), found " + QuotedSongText(preset.text));
  }
}

// The order of the steps matters: Tracks settles the track count that the stride and the empty
// tick are built from, Patterns copies the empty tick for each row, and Order needs the names that
// Patterns collects.
void Compiler::Compile(const SongText& text, Song* song) {
  song->bpm = text.bpm;
  song->ticksPerBeat = text.ticksPerBeat;
  song->gainDb = text.gainDb;
  song->globalCount = static_cast<int>(layout_.globals.size());
  song->trackCount = static_cast<int>(layout_.track.size());
  Tracks(text, song);
  // With 2 globals and 4 tracks of 3 parameters a tick is 2 + 4 * 3 = 14 bytes.
  song->tickStride = song->globalCount + song->tracks * song->trackCount;
  for (const ColumnRule& rule : layout_.globals) {
    song->emptyTick.push_back(static_cast<uint8_t>(rule.noValue));
  }
  // The same layout as RowValues writes: the globals, then the columns of each track in turn.
  for (int t = 0; t < song->tracks; ++t) {
    for (const ColumnRule& rule : layout_.track) {
      song->emptyTick.push_back(static_cast<uint8_t>(rule.noValue));
    }
  }
  Attributes(text, song);
  TuningFiles(text, song);
  StartPreset(text, song);
  Patterns(text, song);
  Order(text, song);
}

}  // namespace

SongLayout LayoutOf(const MachineInfo& info, std::vector<int>* unsupported) {
  SongLayout layout;
  layout.minTracks = info.minTracks;
  layout.maxTracks = info.maxTracks;
  // info.parameters lists the global parameters first and those of a track after them, so the
  // position alone tells which list a parameter joins.
  const int parameters = info.globalParameterCount + info.trackParameterCount;
  for (int p = 0; p < parameters; ++p) {
    const ParameterInfo& parameter = *info.parameters[p];
    // A parameter of another kind is reported here but still added as a column, which keeps the
    // columns in step with the machine's parameters.
    if (parameter.kind != kParameterNote && parameter.kind != kParameterByte && unsupported != nullptr) {
      unsupported->push_back(p);
    }
    (p < info.globalParameterCount ? layout.globals : layout.track).push_back(RuleOf(parameter));
  }
  for (int a = 0; a < info.attributeCount; ++a) {
    const AttributeInfo& attribute = *info.attributes[a];
    // Attributes are plain numbers without a no-value code, so note is false and noValue is 0.
    layout.attributes.push_back({attribute.name != nullptr ? attribute.name : "?", false, attribute.minimum,
                                 attribute.maximum, 0, attribute.defaultValue});
  }
  return layout;
}

bool TakesTuning(const SongLayout& layout) {
  // Tested first, so that the loop can index the twelve attributes.
  if (layout.attributes.size() < static_cast<size_t>(kFirstTuningAttribute + kTunedNames)) return false;
  for (int name = 0; name < kTunedNames; ++name) {
    const ColumnRule& rule = layout.attributes[kFirstTuningAttribute + name];
    // The match is exact because a tuning's values are computed for this range and centre; another
    // scale would give them a different meaning.
    if (rule.minimum != kAttributeMinimum || rule.maximum != kAttributeMaximum ||
        rule.defaultValue != kDefaultAttribute) {
      return false;
    }
  }
  return true;
}

bool TakesPresets(const SongLayout& layout) {
  if (layout.globals.size() != kPresetParameterNames.size()) return false;
  for (size_t k = 0; k < kPresetParameterNames.size(); ++k) {
    // Names have to match in order as well, because SetPreset copies the preset's values by
    // position.
    if (layout.globals[k].name != kPresetParameterNames[k] || layout.globals[k].note) return false;
  }
  return true;
}

bool SetPreset(const SongLayout& layout, std::string_view name, bool winsOverFirstRow, Song* song) {
  const Preset* preset = FindPreset(name);
  if (preset == nullptr || !TakesPresets(layout)) return false;
  // The values are all checked before anything is stored, so a false result leaves the song
  // unchanged.
  for (size_t k = 0; k < preset->values.size(); ++k) {
    const ColumnRule& rule = layout.globals[k];
    if (preset->values[k] < rule.minimum || preset->values[k] > rule.maximum) return false;
  }
  song->startGlobals.assign(preset->values.begin(), preset->values.end());
  song->startGlobalsWin = winsOverFirstRow;
  return true;
}

// A pattern counts each time the order plays it: A of 64 rows and B of 32 in "A B A" give 64 + 32
// + 64 = 160.
int64_t Song::TickCount() const {
  int64_t ticks = 0;
  for (int index : order) {
    ticks += patterns[index].length;
  }
  return ticks;
}

int32_t Song::SamplesPerTick(int32_t sampleRate) const {
  constexpr double kSecondsPerMinute = 60.0;
  // At 44100 Hz, 120 BPM and 4 ticks per beat this is 44100 * 60 / 480 = 5512.5, which lround
  // takes away from zero to 5513.
  const double samples = sampleRate * kSecondsPerMinute / (static_cast<double>(bpm) * ticksPerBeat);
  return std::max<int32_t>(1, static_cast<int32_t>(std::lround(samples)));
}

const uint8_t* Song::Row(const Pattern& pattern, int row) const {
  // Rows past the written ones fall outside ticks and get the shared empty tick: with 4 rows of 14
  // bytes, row 4 starts at 56, which is the size. The pointer is valid only while the song and the
  // pattern stay unchanged.
  const size_t at = static_cast<size_t>(row) * tickStride;
  return at < pattern.ticks.size() ? pattern.ticks.data() + at : emptyTick.data();
}

CompiledSong CompileSong(std::string_view text, const SongLayout& layout) {
  ParsedSong parsed = ParseSong(text);
  CompiledSong compiled;
  compiled.errors = std::move(parsed.errors);
  const bool formatKnown = compiled.errors.empty() || compiled.errors.front().line != 1;
  if (formatKnown) {
    Compiler(layout, &compiled.errors).Compile(parsed.song, &compiled.song);
  }
  // Compile adds errors check by check, not by position. A stable sort keeps that order for equal
  // positions, so a missing tracks line comes before a missing order line, both at 1:1.
  std::stable_sort(compiled.errors.begin(), compiled.errors.end(), [](const SongError& a, const SongError& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return compiled;
}
