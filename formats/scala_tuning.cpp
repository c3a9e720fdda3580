/*
 * Turns a parsed scale and an optional keyboard map into one cents offset from equal temperament
 * per note name, then into the machine's attribute values. TuningFromScala reads the texts and
 * goes on only without errors; a Mapper then checks the scale's shape, fills the offsets from the
 * degrees or key by key from the map, and rounds them. CheckScale has to pass first, since the
 * later steps index the scale as twelve notes. A Mapper step that fails adds one message to the
 * error list it shares with the result and returns false, and the caller hands back the default
 * tuning.
 */
#include "formats/scala_tuning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/scala.h"

namespace {

constexpr double kCentsPerOctave = 1200.0;
constexpr double kCentsPerName = 100.0;
constexpr double kLargestOffsetCents =
    (kAttributeMaximum - kDefaultAttribute) / kTuningStepsPerCent;  // either way
// A period this close to 1200 cents is the octave: it differs from 2/1 only by rounding in the file.
constexpr double kOctaveTolerance = 1e-4;
// Two keys of one name need the same offset when they differ by less than this, far below the
// attributes' tenth of a cent.
constexpr double kSameOffsetTolerance = 1e-3;

// A key as the machine writes its note, "C-6 (key 60)"; keys above its B-9 by number alone.
std::string KeyText(int key) {
  const std::string number = "key " + std::to_string(key);
  if (key < kLowestMachineKey || key > kHighestMachineKey) return number;
  // The octave digit is one above the floor of key / 12: key 60 gives 5 + 1 = 6, key -12 gives -1
  // + 1 = 0. Keys -12 to 107 give 0 to 9, so one character is enough.
  return std::string(TunedNameText(NameOfKey(key))) + static_cast<char>('0' + FloorDiv(key, kTunedNames) + 1) +
         " (" + number + ")";
}

std::string Cents(double cents, const char* format = "%+.3f") {
  char text[64];
  std::snprintf(text, sizeof text, format, cents);
  return text;
}

class Mapper {
 public:
  // Keeps references only, so the scale, its TuningText and the error list have to outlive the
  // Mapper.
  Mapper(const ScalaScale& scale, const TuningText& scaleFile, std::vector<std::string>* errors)
      : scale_(scale), scaleFile_(scaleFile), errors_(*errors) {}

  bool CheckScale();
  void OffsetsWithoutMap(Tuning* tuning);
  bool OffsetsFromMap(const KeyboardMap& map, const TuningText& mapFile, Tuning* tuning);
  bool Round(Tuning* tuning, const TuningText& file, const std::array<int, kTunedNames>& lines);

 private:
  struct KeyPitch {
    bool mapped = false;
    double cents = 0.0;  // above the middle key
    int line = 0;        // the map's entry for the key, or 0 when it has none
  };
  void Error(const TuningText& file, int line, const std::string& message) {
    errors_.push_back(FormatScalaError(file.label, {line, message}));
  }
  double Degree(int degree) const;
  KeyPitch PitchOf(const KeyboardMap& map, int key) const;

  const ScalaScale& scale_;
  const TuningText& scaleFile_;
  std::vector<std::string>& errors_;
};

bool Mapper::CheckScale() {
  const int count = static_cast<int>(scale_.cents.size());
  // Also guards what follows: back() needs a scale that is not empty, and Degree divides by the
  // count.
  if (count != kTunedNames) {
    Error(scaleFile_, scale_.countLine,
          "expected a scale of 12 notes, found " + std::to_string(count) +
              ": the machine tunes exactly twelve note names, one per key of the octave");
    return false;
  }
  const double period = scale_.cents.back();
  if (std::fabs(period - kCentsPerOctave) > kOctaveTolerance) {
    Error(scaleFile_, scale_.pitchLines.back(),
          "expected the scale to repeat at the octave (2/1, 1200.0 cents), found " + Cents(period, "%.3f") +
              " cents (" + scale_.pitchTexts.back() + "): the machine's note names repeat every octave");
    return false;
  }
  return true;
}

// Any degree, below 0 and above the period too: the scale repeats at its period.
double Mapper::Degree(int degree) const {
  const int count = static_cast<int>(scale_.cents.size());
  // Rounding down keeps step within 0 to count - 1 for negative degrees too. Degree -1 of 12 gives
  // periods -1 and step 11, so cents[10] less one period: 1100 - 1200 = -100 in equal temperament.
  // Step 0 is the 1/1 that the vector does not hold, hence the index step - 1.
  const int periods = FloorDiv(degree, count);
  const int step = degree - periods * count;
  return (step == 0 ? 0.0 : scale_.cents[step - 1]) + periods * scale_.cents.back();
}

void Mapper::OffsetsWithoutMap(Tuning* tuning) {
  for (int name = 0; name < kTunedNames; ++name) {
    // A third of 386.314 cents at degree 4 gives 386.314 - 400 = -13.686.
    tuning->cents[name] = Degree(name) - kCentsPerName * name;
  }
}

Mapper::KeyPitch Mapper::PitchOf(const KeyboardMap& map, int key) const {
  const int fromMiddle = key - map.middleKey;
  if (map.size == 0) return {true, Degree(fromMiddle), 0};
  // With size 12 and middle key 60, key 59 lies at -1: repeat -1, entry 11, so the degree of entry
  // 11 less one octave step.
  const int repeats = FloorDiv(fromMiddle, map.size);
  const size_t entry = static_cast<size_t>(fromMiddle - repeats * map.size);
  if (entry >= map.mapping.size()) return {};
  const int line = map.mappingLines[entry];
  if (map.mapping[entry] == kUnmappedKey) return {false, 0.0, line};
  const int octaveDegree = map.octaveDegree == 0 ? static_cast<int>(scale_.cents.size()) : map.octaveDegree;
  return {true, Degree(map.mapping[entry]) + repeats * Degree(octaveDegree), line};
}

// Every key the map retunes that the machine can play must be mapped, and all keys of a name must
// need the same offset; keys outside the map's range play with their name's offset, as the
// machine has no other.
bool Mapper::OffsetsFromMap(const KeyboardMap& map, const TuningText& mapFile, Tuning* tuning) {
  // Offsets depend on cents relative to this key, so it is resolved before the loop; it may lie
  // outside the keys retuned.
  const KeyPitch reference = PitchOf(map, map.referenceKey);
  if (!reference.mapped) {
    Error(mapFile, map.referenceLine,
          "expected the reference key, " + KeyText(map.referenceKey) +
              ", to be mapped to a scale degree: its frequency gives the tuning its pitch");
    return false;
  }
  std::array<bool, kTunedNames> seen{};
  std::array<int, kTunedNames> firstKey{};
  const int first = std::max(map.firstKey, kLowestMachineKey);
  // Keys above 107 cannot be played, so what a map does with them is not checked.
  const int last = std::min(map.lastKey, kHighestMachineKey);
  for (int key = first; key <= last; ++key) {
    const KeyPitch pitch = PitchOf(map, key);
    if (!pitch.mapped) {
      Error(mapFile, pitch.line != 0 ? pitch.line : map.sizeLine,
            "expected every key from " + std::to_string(map.firstKey) + " to " + std::to_string(map.lastKey) +
                " to be mapped, found " + KeyText(key) + (pitch.line != 0 ? " marked x" : " without an entry") +
                ": the machine plays every note, each at its name's pitch");
      return false;
    }
    const double hz = map.referenceHz * std::exp2((pitch.cents - reference.cents) / kCentsPerOctave);
    const double offset = kCentsPerOctave * std::log2(hz / (kKeyZeroHz * std::exp2(key / 12.0)));
    const int name = NameOfKey(key);
    // The first key of a name sets its offset and later ones are compared with that one, so small
    // differences cannot add up. The comparison is a negated <= so that NaN is refused too.
    if (!seen[name]) {
      seen[name] = true;
      firstKey[name] = key;
      tuning->cents[name] = offset;
    } else if (!(std::fabs(offset - tuning->cents[name]) <= kSameOffsetTolerance)) {
      Error(mapFile, pitch.line != 0 ? pitch.line : map.sizeLine,
            "expected one offset per note name, found " + KeyText(firstKey[name]) + " at " +
                Cents(tuning->cents[name]) + " cents and " + KeyText(key) + " at " + Cents(offset) +
                " cents: the machine moves a name by the same amount in every octave");
      return false;
    }
  }
  for (int name = 0; name < kTunedNames; ++name) {
    // Fewer than twelve playable keys always end here: keys 60 to 70 leave B without an offset.
    if (!seen[name]) {
      Error(mapFile, map.firstLine,
            "expected the keys retuned (" + std::to_string(map.firstKey) + " to " + std::to_string(map.lastKey) +
                ") to hold every note name, found none for " + TunedNameText(name) +
                " among the machine's keys (-12 to 107)");
      return false;
    }
  }
  return true;
}

bool Mapper::Round(Tuning* tuning, const TuningText& file, const std::array<int, kTunedNames>& lines) {
  for (int name = 0; name < kTunedNames; ++name) {
    const double cents = tuning->cents[name];
    // A negated <= lets NaN fail as well, before it can reach lround.
    if (!(std::fabs(cents) <= kLargestOffsetCents)) {
      Error(file, lines[name],
            std::string("expected each note name within 1200 cents of its equal-tempered place, found ") +
                TunedNameText(name) + " at " + Cents(cents) + " cents: beyond the machine's offsets");
      return false;
    }
    // -13.686 cents are -136.86 steps, rounded to -137, so the attribute is 12000 - 137 = 11863.
    // The cents themselves stay unrounded.
    tuning->attributes[name] = kDefaultAttribute + static_cast<int32_t>(std::lround(cents * kTuningStepsPerCent));
  }
  return true;
}

void Collect(const std::vector<ScalaError>& errors, std::string_view label, std::vector<std::string>* out) {
  for (const ScalaError& error : errors) out->push_back(FormatScalaError(label, error));
}

}  // namespace

// Passes through the same reader and checks as a file, so it needs its count line and twelve
// pitches ending in 2/1. The header's extern declaration gives this const object external linkage.
const TuningText kEqualScale{"12-tone equal temperament",
                             "12-tone equal temperament\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n"
                             "800.0\n900.0\n1000.0\n1100.0\n2/1\n"};

TuningReading TuningFromScala(const TuningText& scale, const TuningText* keyboard) {
  TuningReading reading;
  reading.tuning = DefaultTuning();
  const ScaleReading scaleReading = ReadScalaScale(scale.text);
  Collect(scaleReading.errors, scale.label, &reading.errors);
  KeyboardMapReading mapReading;
  if (keyboard != nullptr) {
    // Read even when the scale has errors, so that one run lists the errors of both files.
    mapReading = ReadKeyboardMap(keyboard->text);
    Collect(mapReading.errors, keyboard->label, &reading.errors);
  }
  if (!reading.errors.empty()) return reading;

  Mapper mapper(scaleReading.scale, scale, &reading.errors);
  if (!mapper.CheckScale()) return reading;
  // Filled apart from reading.tuning, so a step that fails halfway leaves the default tuning in
  // the result.
  Tuning tuning = DefaultTuning();
  std::array<int, kTunedNames> lines{};
  if (keyboard == nullptr) {
    mapper.OffsetsWithoutMap(&tuning);
    // Degree 0 has no line of its own, so name 0 points at the count; name n is degree n, whose
    // line is pitchLines[n - 1].
    lines[0] = scaleReading.scale.countLine;
    for (int name = 1; name < kTunedNames; ++name) lines[name] = scaleReading.scale.pitchLines[name - 1];
    if (!mapper.Round(&tuning, scale, lines)) return reading;
  } else {
    if (!mapper.OffsetsFromMap(mapReading.map, *keyboard, &tuning)) return reading;
    // An offset out of range is reported at the reference frequency, which shifts every name by
    // the same amount.
    lines.fill(mapReading.map.frequencyLine);
    if (!mapper.Round(&tuning, *keyboard, lines)) return reading;
  }
  reading.tuning = tuning;
  return reading;
}
