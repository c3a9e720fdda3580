#include "formats/scala.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>

#include "formats/decimal.h"
#include "hostkit/printable_text.h"

namespace {

constexpr double kCentsPerOctave = 1200.0;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The first blank-separated word; the format ignores whatever follows a pitch value.
std::string_view FirstWord(std::string_view text) {
  text = Trimmed(text);
  size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  return text.substr(0, end);
}

// Quotes file text for a message: printable ASCII as written, every other byte as \xNN, so that a
// file cannot drive the terminal. Long texts are cut, since a message names them only to locate.
std::string Quoted(std::string_view text) {
  constexpr size_t kLongest = 40;
  static const char kDigits[] = "0123456789abcdef";
  std::string quoted(1, '"');
  for (size_t i = 0; i < text.size() && i < kLongest; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      quoted += static_cast<char>(byte);
    } else {
      quoted += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xf]};
    }
  }
  if (text.size() > kLongest) quoted += "...";
  return quoted += '"';
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Ratios' numbers up to this are exact in a double; the format asks for 2^31 - 1 at least.
constexpr int64_t kLargestWhole = int64_t{1} << 53;

// Digits only; a number beyond kLargestWhole is held there, which every range and ratio refuses.
bool ReadCount(std::string_view text, int64_t* out) {
  if (!AllDigits(text)) return false;
  int64_t value = 0;
  for (char c : text) value = std::min(kLargestWhole + 1, value * 10 + (c - '0'));
  *out = value;
  return true;
}

// A decimal number with digits on at least one side of an optional point, and an optional minus.
bool ReadDecimal(std::string_view text, bool negativeAllowed, double* out) {
  std::string_view body = text;
  if (negativeAllowed && !body.empty() && body.front() == '-') body.remove_prefix(1);
  const size_t point = body.find('.');
  const std::string_view whole = body.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : body.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || (!whole.empty() && !AllDigits(whole)) ||
      (!fraction.empty() && !AllDigits(fraction))) {
    return false;
  }
  return DecimalValue(text, out) && std::isfinite(*out);
}

// The non-comment lines of a file, each with its number; a trailing carriage return is dropped, and
// so is the byte order mark some editors begin a UTF-8 file with (it is no part of the first line).
struct Line {
  std::string_view text;
  int number = 0;
};

std::vector<Line> ContentLines(std::string_view text, int* lastLine) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::vector<Line> lines;
  int number = 0;
  size_t start = text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
  while (start < text.size() || number == 0) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    if (line.empty() || line.front() != '!') lines.push_back({line, number});
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  *lastLine = number;
  return lines;
}

class ScaleReader {
 public:
  ScaleReading Read(std::string_view text);

 private:
  void Error(int line, std::string message) { result_.errors.push_back({line, std::move(message)}); }
  bool Pitch(const Line& line, double* cents);
  bool Ratio(std::string_view word, int line, double* cents);

  ScaleReading result_;
};

bool ScaleReader::Ratio(std::string_view word, int line, double* cents) {
  const size_t slash = word.find('/');
  const std::string_view top = word.substr(0, slash);
  const std::string_view bottom = slash == std::string_view::npos ? "1" : word.substr(slash + 1);
  int64_t numerator = 0, denominator = 0;
  if (!ReadCount(top, &numerator) || !ReadCount(bottom, &denominator)) {
    return false;
  }
  if (numerator == 0 || denominator == 0 || numerator > kLargestWhole || denominator > kLargestWhole) {
    Error(line, "expected a ratio of two positive whole numbers up to 2^53, found " + Quoted(word));
    return true;  // reported
  }
  *cents = kCentsPerOctave * std::log2(static_cast<double>(numerator) / static_cast<double>(denominator));
  return true;
}

// A pitch line: its first word is in cents when it holds a period, else a ratio (one slash at most;
// a whole number n is n/1). Anything after that word is a label the format ignores.
bool ScaleReader::Pitch(const Line& line, double* cents) {
  const std::string_view word = FirstWord(line.text);
  const size_t errors = result_.errors.size();
  if (word.empty()) {
    Error(line.number,
          "expected a pitch in cents (such as 701.955) or a ratio (such as 3/2), found an empty line");
    return false;
  }
  // "16 / 15" would read as 16 with a label: a ratio is one word.
  const std::string_view rest = Trimmed(Trimmed(line.text).substr(word.size()));
  if (word.find('.') == std::string_view::npos && (word.back() == '/' || (!rest.empty() && rest.front() == '/'))) {
    Error(line.number, "expected a ratio without blanks (such as 16/15), found " + Quoted(Trimmed(line.text)));
    return false;
  }
  if (word.find('.') != std::string_view::npos) {
    if (ReadDecimal(word, true, cents)) return true;
  } else if (word.front() == '-') {
    Error(line.number, "expected a positive ratio, found " + Quoted(word) + ": negative ratios have no pitch");
    return false;
  } else if (Ratio(word, line.number, cents)) {
    return result_.errors.size() == errors;
  }
  Error(line.number,
        "expected a pitch in cents (with a period, such as 701.955) or a ratio (such as 3/2), found " +
            Quoted(word));
  return false;
}

ScaleReading ScaleReader::Read(std::string_view text) {
  int lastLine = 0;
  const std::vector<Line> lines = ContentLines(text, &lastLine);
  result_.scale.lastLine = lastLine;
  if (lines.size() < 2) {
    Error(lastLine, "expected a description line and the number of notes, found the end of the file");
    return std::move(result_);
  }
  result_.scale.description = std::string(lines[0].text);
  const Line& countLine = lines[1];
  result_.scale.countLine = countLine.number;
  int64_t count = 0;
  if (!ReadCount(Trimmed(countLine.text), &count) || count > kMaxScalaNotes) {
    Error(countLine.number, "expected the number of notes as a whole number from 0 to " +
                                std::to_string(kMaxScalaNotes) + ", found " + Quoted(Trimmed(countLine.text)));
    return std::move(result_);
  }
  // Lines after the last pitch are no part of the scale; the format gives them no meaning.
  for (int64_t k = 0; k < count; ++k) {
    const size_t index = static_cast<size_t>(k) + 2;
    if (index >= lines.size()) {
      Error(lastLine, "expected " + std::to_string(count) + " pitches after the number of notes, found " +
                          std::to_string(k));
      break;
    }
    double cents = 0.0;
    if (Pitch(lines[index], &cents)) {
      result_.scale.cents.push_back(cents);
      result_.scale.pitchTexts.emplace_back(FirstWord(lines[index].text));
      result_.scale.pitchLines.push_back(lines[index].number);
    }
  }
  return std::move(result_);
}

// One header field of a map: a whole number within its range, alone on its line.
struct MapField {
  const char* what;
  int minimum;
  int maximum;
  int KeyboardMap::*value;
  int KeyboardMap::*line;
};

constexpr MapField kKeyFields[] = {
    {"the map size", 0, kMaxMapSize, &KeyboardMap::size, &KeyboardMap::sizeLine},
    {"the first key to retune", 0, kMaxMidiKey, &KeyboardMap::firstKey, &KeyboardMap::firstLine},
    {"the last key to retune", 0, kMaxMidiKey, &KeyboardMap::lastKey, &KeyboardMap::lastLine},
    {"the middle key (degree 0)", 0, kMaxMidiKey, &KeyboardMap::middleKey, &KeyboardMap::middleLine},
    {"the reference key", 0, kMaxMidiKey, &KeyboardMap::referenceKey, &KeyboardMap::referenceLine},
};
constexpr MapField kOctaveField = {"the formal octave's scale degree", 0, kMaxScalaNotes,
                                   &KeyboardMap::octaveDegree, &KeyboardMap::octaveLine};
constexpr int kHeaderLines = 7;
constexpr int kMaxMappedDegree = 1 << 20;

class MapReader {
 public:
  KeyboardMapReading Read(std::string_view text);

 private:
  void Error(int line, std::string message) { result_.errors.push_back({line, std::move(message)}); }
  void Field(const MapField& field, const Line& line);
  void Frequency(const Line& line);
  void Entry(const Line& line);

  KeyboardMapReading result_;
};

void MapReader::Field(const MapField& field, const Line& line) {
  KeyboardMap& map = result_.map;
  map.*field.line = line.number;
  const std::string_view word = Trimmed(line.text);
  int64_t value = 0;
  if (!ReadCount(word, &value) || value < field.minimum || value > field.maximum) {
    Error(line.number, std::string("expected ") + field.what + " as a whole number from " +
                           std::to_string(field.minimum) + " to " + std::to_string(field.maximum) + ", found " +
                           Quoted(word));
    return;
  }
  map.*field.value = static_cast<int>(value);
}

void MapReader::Frequency(const Line& line) {
  result_.map.frequencyLine = line.number;
  const std::string_view word = Trimmed(line.text);
  double hz = 0.0;
  if (!ReadDecimal(word, false, &hz) || hz <= 0.0) {
    Error(line.number,
          "expected the reference frequency in Hz as a positive number (such as 440.0), found " + Quoted(word));
    return;
  }
  result_.map.referenceHz = hz;
}

void MapReader::Entry(const Line& line) {
  const std::string_view word = Trimmed(line.text);
  int64_t degree = 0;
  if (word == "x" || word == "X") {
    degree = kUnmappedKey;
  } else if (!ReadCount(word, &degree) || degree > kMaxMappedDegree) {
    Error(line.number, "expected a scale degree from 0 to " + std::to_string(kMaxMappedDegree) +
                           " or x for an unmapped key, found " + Quoted(word));
    return;
  }
  result_.map.mapping.push_back(static_cast<int>(degree));
  result_.map.mappingLines.push_back(line.number);
}

KeyboardMapReading MapReader::Read(std::string_view text) {
  int lastLine = 0;
  const std::vector<Line> lines = ContentLines(text, &lastLine);
  KeyboardMap& map = result_.map;
  map.endLine = lastLine;
  // Blank lines hold no field; the fields follow one another in the format's order.
  std::vector<Line> fields;
  for (const Line& line : lines) {
    if (!Trimmed(line.text).empty()) fields.push_back(line);
  }
  if (fields.size() < kHeaderLines) {
    Error(lastLine,
          "expected the seven header values of a keyboard map (size, first, last, middle and reference "
          "key, frequency, octave degree), found " +
              std::to_string(fields.size()));
    return std::move(result_);
  }
  for (int k = 0; k < 5; ++k) Field(kKeyFields[k], fields[k]);
  Frequency(fields[5]);
  Field(kOctaveField, fields[6]);
  if (map.firstKey > map.lastKey && result_.errors.empty()) {
    Error(map.lastLine, "expected the last key to retune at or above the first, " + std::to_string(map.firstKey) +
                            ", found " + std::to_string(map.lastKey));
  }
  // Fewer entries than the size leave the pattern's remaining keys unmapped; more are ignored.
  for (size_t k = kHeaderLines; k < fields.size() && map.mapping.size() < static_cast<size_t>(map.size); ++k) {
    Entry(fields[k]);
  }
  return std::move(result_);
}

}  // namespace

std::string FormatScalaError(std::string_view file, const ScalaError& error) {
  return PrintableText(file) + ":" + std::to_string(error.line) + ": " + error.message;
}

ScaleReading ReadScalaScale(std::string_view text) { return ScaleReader().Read(text); }

KeyboardMapReading ReadKeyboardMap(std::string_view text) { return MapReader().Read(text); }
