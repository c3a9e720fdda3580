// Reading a song's text: lines into directives and rows, rows into column groups and cells.
// Every problem becomes a SongError and reading goes on, so that one pass lists them all.
#include <array>
#include <cctype>
#include <charconv>
#include <limits>

#include "formats/decimal.h"
#include "formats/song.h"

namespace {

// A name's index plus one is the low half of the note byte: ParseNoteName writes k + 1 and
// NoteName reads name - 1, so the order must stay. Each entry is two characters, and the octave
// digit makes the third.
constexpr std::array<const char*, 12> kNoteNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                    "F#", "G-", "G#", "A-", "A#", "B-"};
// ParseNoteName accepts each of these, while NoteName writes only the first. An entry must have
// kNoteNameLength characters, because the length is tested before the comparison.
constexpr std::array<const char*, 2> kNoteOffTexts = {"off", "==="};
constexpr int kNoteNameLength = 3;
constexpr int kOctaves = 10;
constexpr size_t kLongestEmptyCell = 3;  // ".", ".." and "..." all mean no value

// The text is a view into the song being read, so whatever outlives the parse is copied into a
// std::string. Columns count bytes from 1.
struct Word {
  std::string_view text;
  int column = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A '#' starts a comment only at the start of a line or after a blank, so that C#4 stays a note.
std::string_view WithoutComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    // In "C#4 # lead" the first '#' follows 'C' and stays, while the second follows a blank and
    // cuts the line to "C#4 ". Testing i == 0 first keeps line[i - 1] in bounds.
    if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1]))) {
      return line.substr(0, i);
    }
  }
  return line;
}

// firstColumn is the column of the text's first byte, which lets ReadRow split a part of a line
// and still report columns of the whole line. A word at index 1 with firstColumn 5 is at column 6.
std::vector<Word> WordsOf(std::string_view text, int firstColumn) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    // Trailing blanks leave start at the end of the text. This test keeps them from adding an
    // empty word, so each Word holds at least one character.
    if (i > start) {
      words.push_back({text.substr(start, i - start), firstColumn + static_cast<int>(start)});
    }
  }
  return words;
}

// Exactly two digits are required, so "7" is refused and must be written "07". ReadCell relies on
// this test when it converts without looking at the result of from_chars.
bool IsHexByte(std::string_view text) {
  return text.size() == 2 && std::isxdigit(static_cast<unsigned char>(text[0])) &&
         std::isxdigit(static_cast<unsigned char>(text[1]));
}

bool IsEmptyCell(std::string_view text) {
  return !text.empty() && text.size() <= kLongestEmptyCell &&
         text.find_first_not_of('.') == std::string_view::npos;
}

// Reads one song; each directive is a member so that it can add errors at its words.
class Reader {
 public:
  // Moves the result out of the reader, so a Reader serves one call.
  ParsedSong Read(std::string_view text);

 private:
  void Error(int line, int column, std::string message) {
    result_.errors.push_back({line, column, std::move(message)});
  }
  bool Number(const Word& word, int line, int minimum, int maximum, const char* what, int* out);
  bool Whole(const Word& word, int line, const char* what, NumberText* out);
  bool Arity(const std::vector<Word>& words, int line, size_t least, size_t most, const char* usage);
  bool ReadFormatLine(std::string_view text);
  void ReadLine(std::string_view text, int line);
  void ReadDirective(const std::vector<Word>& words, int line);
  void Tempo(const std::vector<Word>& words, int line);
  void Gain(const std::vector<Word>& words, int line);
  void Tracks(const std::vector<Word>& words, int line);
  void Attribute(const std::vector<Word>& words, int line);
  void PatternLine(const std::vector<Word>& words, int line);
  void Order(const std::vector<Word>& words, int line);
  void TuningFiles(const std::vector<Word>& words, int line);
  void PresetLine(const std::vector<Word>& words, int line);
  bool Once(Placed* seen, const std::vector<Word>& words, int line);
  void ReadRow(std::string_view text, int line);
  Cell ReadCell(const Word& word, int line);

  ParsedSong result_;
  bool tempoSeen_ = false;
  bool gainSeen_ = false;
  bool patternFull_ = false;  // the current pattern's rows are all written; reported once
};

// The table of these stands inside ReadDirective, a member, because the methods it points to are
// private.
struct Directive {
  const char* name;
  void (Reader::*read)(const std::vector<Word>&, int);
};

// A whole number in decimal; one beyond int32_t is held at the limit it passes.
bool ReadWhole(std::string_view text, int32_t* out) {
  const char* end = text.data() + text.size();
  int32_t value = 0;
  // from_chars skips no blanks and takes no '+', so "+5" fails. On overflow it still moves stop
  // past all the digits, which is why "99999999999x" is refused by the stop test and not held at a
  // limit.
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  if (stop != end || (failure != std::errc() && failure != std::errc::result_out_of_range)) {
    return false;
  }
  if (failure == std::errc::result_out_of_range) {
    // from_chars leaves value unchanged on overflow, so the sign picks the limit: "-99999999999"
    // becomes the lowest int32_t.
    value = text.front() == '-' ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  }
  *out = value;
  return true;
}

// A number whose range the format itself sets.
bool Reader::Number(const Word& word, int line, int minimum, int maximum, const char* what, int* out) {
  int32_t value = 0;
  // A number held at an int32_t limit is refused here as long as the range asked for ends short of
  // that limit. On failure *out is not written, so the song keeps the value it had.
  if (!ReadWhole(word.text, &value) || value < minimum || value > maximum) {
    Error(line, word.column,
          std::string("expected ") + what + " as a whole number from " + std::to_string(minimum) + " to " +
              std::to_string(maximum) + ", found " + QuotedSongText(word.text));
    return false;
  }
  *out = value;
  return true;
}

// A number of any size, whose limits come later: the machine's ranges, which CompileSong names,
// or the one format version.
bool Reader::Whole(const Word& word, int line, const char* what, NumberText* out) {
  if (!ReadWhole(word.text, &out->value)) {
    Error(line, word.column,
          std::string("expected ") + what + " as a whole number, found " + QuotedSongText(word.text));
    return false;
  }
  // The written text is kept beside the value because the value may have been held at a limit:
  // 99999999999 is stored as 2147483647, and a later message can still show what the song says.
  out->text = std::string(word.text);
  out->column = word.column;
  return true;
}

bool Reader::Arity(const std::vector<Word>& words, int line, size_t least, size_t most, const char* usage) {
  // The directive's own name is not counted. words must not be empty, or the subtraction would
  // wrap; ReadLine sees to that.
  const size_t given = words.size() - 1;
  if (given >= least && given <= most) {
    return true;
  }
  // With too many words the error points at the first extra one, with too few at the last one
  // present: "gain -3 dB" is reported at "dB", "tempo 120" at "120".
  const int column = given > most ? words[most + 1].column : words.back().column;
  Error(line, column, std::string("expected ") + usage);
  return false;
}

bool Reader::ReadFormatLine(std::string_view text) {
  const std::string expected = std::string(kSongFormatName) + " " + std::to_string(kSongFormatVersion);
  // Comments are cut here too, so the format line may end with one.
  const std::vector<Word> words = WordsOf(WithoutComment(text), 1);
  if (words.size() != 2 || words[0].text != kSongFormatName) {
    Error(1, 1, "expected the format line " + QuotedSongText(expected) + " to start the file");
    return false;
  }
  NumberText version;
  // Read with Whole and not Number, so that a well-formed but different version gets its own
  // message below.
  if (!Whole(words[1], 1, "the format version", &version)) {
    return false;
  }
  if (version.value != kSongFormatVersion) {
    Error(1, words[1].column,
          "expected format version " + std::to_string(kSongFormatVersion) + ", found version " + version.text +
              ", which this tickhost cannot read");
    return false;
  }
  return true;
}

void Reader::Tempo(const std::vector<Word>& words, int line) {
  if (tempoSeen_) {
    Error(line, words[0].column, "expected one tempo line per song, found a second one");
    return;
  }
  // Set before the arguments are checked, so a malformed first line still counts and a later one
  // is reported as the second.
  tempoSeen_ = true;
  if (!Arity(words, line, 2, 2, "two numbers after tempo: beats per minute and ticks per beat")) {
    return;
  }
  // Both numbers are read whatever becomes of the first, so one line can report two errors.
  Number(words[1], line, kMinBpm, kMaxBpm, "beats per minute", &result_.song.bpm);
  Number(words[2], line, kMinTicksPerBeat, kMaxTicksPerBeat, "ticks per beat", &result_.song.ticksPerBeat);
}

// A decimal number such as -3 or 1.5: an optional sign, digits and at most one point; nothing else
// that from_chars would also take (inf, nan, exponents).
bool ReadDecimal(std::string_view text, double* out) {
  std::string_view body = text;
  if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
    body.remove_prefix(1);
  }
  // Refuses a lone sign, a lone point and "1.2.3", where the first and last point differ. Without
  // a point both searches give npos and compare equal. ".5" and "5." pass on to DecimalValue.
  if (body.empty() || body == "." || body.find_first_not_of("0123456789.") != std::string_view::npos ||
      body.find('.') != body.rfind('.')) {
    return false;
  }
  const std::string_view number = text.front() == '+' ? body : text;  // from_chars takes no '+'
  return DecimalValue(number, out);
}

void Reader::Gain(const std::vector<Word>& words, int line) {
  if (gainSeen_) {
    Error(line, words[0].column, "expected one gain line per song, found a second one");
    return;
  }
  gainSeen_ = true;
  if (!Arity(words, line, 1, 1, "one number after gain: the song's level in dB")) {
    return;
  }
  double db = 0.0;
  // Both limits are themselves allowed. The value goes through a local, so a refused gain leaves
  // the song's own unchanged.
  if (!ReadDecimal(words[1].text, &db) || db < -kMaxSongGainDb || db > kMaxSongGainDb) {
    Error(line, words[1].column,
          "expected the gain in dB as a decimal number from -" + std::to_string(kMaxSongGainDb) + " to " +
              std::to_string(kMaxSongGainDb) + ", found " + QuotedSongText(words[1].text));
    return;
  }
  result_.song.gainDb = db;
}

void Reader::Tracks(const std::vector<Word>& words, int line) {
  if (result_.song.tracksLine != 0) {
    Error(line, words[0].column, "expected one tracks line per song, found a second one");
    return;
  }
  result_.song.tracksLine = line;
  result_.song.tracksColumn = words[0].column;
  if (Arity(words, line, 1, 1, "one number after tracks: how many tracks the song uses")) {
    // tracksRead tells a usable count from a tracks line that was present but could not be read.
    result_.song.tracksRead = Whole(words[1], line, "the number of tracks", &result_.song.tracks);
  }
}

void Reader::Attribute(const std::vector<Word>& words, int line) {
  if (!Arity(words, line, 2, 2, "two numbers after attribute: its index (see tickhost info) and its value")) {
    return;
  }
  AttributeText attribute;
  attribute.line = line;
  // Both words are read before either result is tested; joining the calls with && would hide an
  // error in the value behind one in the index.
  const bool index = Whole(words[1], line, "the attribute index", &attribute.index);
  const bool value = Whole(words[2], line, "the attribute value", &attribute.value);
  if (index && value) {
    // Repeated indices are not checked here: each line adds an entry, in the order of the file.
    result_.song.attributes.push_back(attribute);
  }
}

bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

bool IsName(std::string_view text) {
  for (char c : text) {
    if (!IsNameCharacter(c)) return false;
  }
  return !text.empty();
}

void Reader::PatternLine(const std::vector<Word>& words, int line) {
  // Cleared for each pattern line, so that too many rows are reported once per pattern and not
  // once per song.
  patternFull_ = false;
  if (!Arity(words, line, 1, 2, "a name after pattern, and optionally its number of rows")) {
    return;
  }
  PatternText pattern;
  pattern.name = std::string(words[1].text);
  pattern.line = line;
  pattern.column = words[1].column;
  // A bad name is reported but the pattern is still added, so the rows below it have a pattern to
  // go to and cause no further errors.
  if (!IsName(words[1].text)) {
    Error(line, words[1].column,
          "expected a pattern name of letters, digits, '_', '-' or '.', found " + QuotedSongText(words[1].text));
  }
  if (words.size() == 3) {
    Number(words[2], line, 1, kMaxPatternRows, "the pattern's number of rows", &pattern.length);
  }
  result_.song.patterns.push_back(std::move(pattern));
}

void Reader::Order(const std::vector<Word>& words, int line) {
  // The largest size_t means no upper limit. given can never exceed it, so Arity does not reach
  // its words[most + 1].
  if (!Arity(words, line, 1, static_cast<size_t>(-1), "pattern names after order, in playing order")) {
    return;
  }
  for (size_t i = 1; i < words.size(); ++i) {
    // Several order lines add up to one list. Names are not looked up here, so a pattern may be
    // defined after the order that plays it.
    result_.song.order.push_back({std::string(words[i].text), line, words[i].column});
  }
}

// A directive allowed once per song; records where it stands.
bool Reader::Once(Placed* seen, const std::vector<Word>& words, int line) {
  if (seen->line != 0) {
    Error(line, words[0].column,
          "expected one " + std::string(words[0].text) + " line per song, found a second one (first on line " +
              std::to_string(seen->line) + ")");
    return false;
  }
  *seen = {std::string(words[0].text), line, words[0].column};
  return true;
}

void Reader::TuningFiles(const std::vector<Word>& words, int line) {
  TuningLine& tuning = result_.song.tuning;
  if (!Once(&tuning.scale, words, line)) return;
  if (!Arity(words, line, 1, 2, "a Scala scale file after tuning (.scl), and optionally a keyboard map (.kbm)")) {
    // Empty text is what ApplySongTuning takes as no tuning. The line number stays set, so a
    // second tuning line is still reported.
    tuning.scale.text.clear();
    return;
  }
  // Now points at the file name instead of the directive, so that later errors do too. The line
  // stays the same, and Once goes on working.
  tuning.scale = {std::string(words[1].text), line, words[1].column};
  if (words.size() == 3) tuning.keyboard = {std::string(words[2].text), line, words[2].column};
}

void Reader::PresetLine(const std::vector<Word>& words, int line) {
  Placed& preset = result_.song.preset;
  if (!Once(&preset, words, line)) return;
  if (!Arity(words, line, 1, 1, "the name of a factory preset after preset")) {
    preset.text.clear();
    return;
  }
  preset = {std::string(words[1].text), line, words[1].column};
}

void Reader::ReadDirective(const std::vector<Word>& words, int line) {
  static constexpr Directive kDirectives[] = {
      {"tempo", &Reader::Tempo},         {"gain", &Reader::Gain},           {"tracks", &Reader::Tracks},
      {"attribute", &Reader::Attribute}, {"pattern", &Reader::PatternLine}, {"order", &Reader::Order},
      {"tuning", &Reader::TuningFiles},  {"preset", &Reader::PresetLine},
  };
  for (const Directive& directive : kDirectives) {
    // The match is exact, including case: "Tempo" falls through to the error below.
    if (words[0].text == directive.name) {
      (this->*directive.read)(words, line);
      return;
    }
  }
  Error(
      line, words[0].column,
      "expected tempo, gain, tracks, attribute, tuning, preset, pattern, order or a row of cells separated by |, "
      "found " +
          QuotedSongText(words[0].text));
}

Cell Reader::ReadCell(const Word& word, int line) {
  Cell cell;
  cell.column = word.column;
  cell.text = std::string(word.text);
  if (IsEmptyCell(word.text)) {
    return cell;
  }
  // Notes have three characters and hex bytes two, so the two forms cannot be confused: "C-4" is a
  // note, but "C4" is the byte 196.
  if (ParseNoteName(word.text, &cell.value)) {
    cell.kind = CellKind::kNote;
    return cell;
  }
  if (IsHexByte(word.text)) {
    cell.kind = CellKind::kByte;
    std::from_chars(word.text.data(), word.text.data() + word.text.size(), cell.value, 16);
    return cell;
  }
  Error(line, word.column,
        "expected a note (C-4, C#4, off), a hex byte (00 to FF) or .. for no value, found " +
            QuotedSongText(word.text));
  // The cell is returned even after an error, so the cells after it keep their places in the
  // group.
  return cell;
}

void Reader::ReadRow(std::string_view text, int line) {
  if (result_.song.patterns.empty()) {
    // front() is valid because ReadLine sends only lines with a '|' here, and that is itself part
    // of a word.
    Error(line, WordsOf(text, 1).front().column, "expected a pattern line before the first row");
    return;
  }
  PatternText& pattern = result_.song.patterns.back();
  // A pattern without a positive length of its own may grow to kMaxPatternRows.
  const size_t limit = pattern.length > 0 ? static_cast<size_t>(pattern.length) : kMaxPatternRows;
  // Tested before the cells are read, so errors inside surplus rows are not listed.
  if (pattern.rows.size() >= limit) {
    if (!patternFull_) {
      Error(line, WordsOf(text, 1).front().column,
            "expected at most " + std::to_string(limit) + " rows in pattern " + QuotedSongText(pattern.name) +
                ", found more");
    }
    patternFull_ = true;
    return;
  }
  Row row;
  row.line = line;
  size_t start = 0;
  bool first = true;
  for (;;) {
    const size_t bar = text.find('|', start);
    // When the line ends in a bar, start equals text.size(); substr still accepts that and gives
    // an empty part.
    const std::string_view part = text.substr(start, bar == std::string_view::npos ? bar : bar - start);
    const std::vector<Word> words = WordsOf(part, static_cast<int>(start) + 1);
    // A bar before the first group and one after the last are optional, as in tracker clipboards.
    const bool edge = first || bar == std::string_view::npos;
    first = false;
    // "C-4 40 | .. |" gives two groups, as the empty part after the last bar is dropped. In "C-4 |
    // | 40" the empty middle part is no edge and stays as a group without cells, so 40 remains in
    // the third column group.
    if (!(edge && words.empty())) {
      CellGroup group;
      // An empty group has no word to point at, so it takes the column just after its bar.
      group.column = words.empty() ? static_cast<int>(start) + 1 : words.front().column;
      for (const Word& word : words) {
        group.cells.push_back(ReadCell(word, line));
      }
      row.groups.push_back(std::move(group));
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  // A line holding only "|" arrives here with no groups and still takes up one row of the pattern.
  pattern.rows.push_back(std::move(row));
}

void Reader::ReadLine(std::string_view text, int line) {
  // The comment goes first, so a '|' inside it does not turn a directive into a row.
  const std::string_view content = WithoutComment(text);
  if (content.find('|') != std::string_view::npos) {
    ReadRow(content, line);
    return;
  }
  const std::vector<Word> words = WordsOf(content, 1);
  // Blank lines and lines with only a comment do nothing, though Read still counts them.
  if (!words.empty()) {
    ReadDirective(words, line);
  }
}

ParsedSong Reader::Read(std::string_view text) {
  // Some editors begin a UTF-8 file with a byte order mark; it is no part of the format line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  int line = 0;
  size_t start = text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
  while (start < text.size() || line == 0) {
    const size_t end = text.find('\n', start);
    std::string_view content = text.substr(start, end == std::string_view::npos ? end : end - start);
    // Takes off the '\r' of a CRLF ending, which is not a blank and would otherwise stick to the
    // last word.
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    ++line;
    if (line == 1) {
      if (!ReadFormatLine(content)) break;  // without the format line nothing else can be trusted
    } else {
      ReadLine(content, line);
    }
    // Needed before the step below: npos + 1 wraps to 0 and would start the text over.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // result_ is a member, so without std::move it would be copied.
  return std::move(result_);
}

}  // namespace

std::string FormatSongError(std::string_view file, const SongError& error) {
  return PrintableText(file) + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
         error.message;
}

std::string QuotedSongText(std::string_view text) { return '"' + PrintableText(text) + '"'; }

std::string NoteName(uint8_t note) {
  // Tested before the byte is split, since the note-off code is not an octave and a name.
  if (note == kNoteOff) return kNoteOffTexts[0];
  const int name = note & 0x0f;
  const int octave = note >> 4;
  // Low halves 0 and 13 to 15 name no note, and an octave above 9 has no single digit. 0x42 passes
  // as octave 4, name 2: "C#4".
  if (name < 1 || name > static_cast<int>(kNoteNames.size()) || octave >= kOctaves) return "???";
  return std::string(kNoteNames[name - 1]) + static_cast<char>('0' + octave);
}

bool ParseNoteName(std::string_view text, uint8_t* note) {
  // Makes the reads of text[0] to text[2] below valid. *note is written only on success.
  if (text.size() != kNoteNameLength) return false;
  for (const char* off : kNoteOffTexts) {
    if (text == off) {
      *note = kNoteOff;
      return true;
    }
  }
  const char octave = text[2];
  if (octave < '0' || octave > '9') return false;
  // Only the letter may be in either case, so "c#4" is read but "OFF" is not. "A-3" matches at k =
  // 9 and gives 3 * 16 + 10 = 58.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  for (size_t k = 0; k < kNoteNames.size(); ++k) {
    if (letter == kNoteNames[k][0] && text[1] == kNoteNames[k][1]) {
      // The note byte: octave in the high four bits, the name from 1 (C) to 12 (B) in the low four.
      *note = static_cast<uint8_t>(((octave - '0') << 4) | (k + 1));
      return true;
    }
  }
  return false;
}

ParsedSong ParseSong(std::string_view text) { return Reader().Read(text); }
