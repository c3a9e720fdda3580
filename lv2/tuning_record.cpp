/*
 * Holds the tuning in effect and the Scala files behind it, shared between the thread that changes
 * the tuning and those that load or save. Source, offsets and file serial pass through a sequence
 * lock: Publish() does not wait, and Read() repeats until it has a consistent set. The file texts
 * lie in two slots under a mutex and are tied to a snapshot by their serial: Load() converts a
 * file and keeps it, Files() finds the pair a snapshot names. The remaining functions turn offsets
 * and sources into session text and back, and file names into valid UTF-8.
 */
#include "lv2/tuning_record.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <utility>

#include "formats/scala.h"
#include "formats/scala_tuning.h"
#include "hostkit/input_file.h"
#include "hostkit/printable_text.h"
#include "hostkit/tuning.h"

namespace {

// Indexed by TuningSource's numeric value in both directions, so the order must follow the enum.
// TuningSourceName() does not check its range: a new source needs a name here first.
constexpr const char* kSourceNames[] = {"ports", "file", "message"};
constexpr int kReach = kAttributeMaximum - kDefaultAttribute;
bool ReadScalaFile(const std::string& path, ScalaFile* file, std::string* error) {
  std::string text, reason;
  if (!ReadInputFile(path, kScalaFileLimit, &text, &reason)) {
    *error = "cannot read " + PrintableText(path) + ": " + reason;
    return false;
  }
  *file = {true, std::filesystem::path(path).filename().string(), std::move(text)};
  return true;
}

// The length of the well-formed UTF-8 sequence at the start of text, or 0: no overlong forms, no
// surrogates, nothing beyond U+10FFFF; zero counts as no sequence.
size_t Utf8Length(std::string_view text) {
  // Through unsigned char, because a plain char may be signed and 0xc3 would then compare as
  // negative. The text must not be empty, as byte(0) is read unchecked.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead != 0 ? 1 : 0;
  // The lead gives the length and the second byte's range; the further ones are all 80 to BF.
  size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // no overlong forms
    if (lead == 0xf4) high = 0x8f;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // The size is tested first, so a sequence cut off by the end of the text gives 0 without reading
  // past it. ED A0 80, a surrogate, fails here because A0 is above 9F.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

// A keyboard map without a scale is applied to kEqualScale. On failure only the first error is
// reported and the offsets stay untouched.
bool OffsetsOf(const LoadedFiles& files, TuningOffsets* offsets, std::string* error) {
  const TuningText scale = files.scale.given ? TuningText{files.scale.name, files.scale.text} : kEqualScale;
  const TuningText keyboard{files.keyboard.name, files.keyboard.text};
  const TuningReading reading = TuningFromScala(scale, files.keyboard.given ? &keyboard : nullptr);
  if (!reading.errors.empty()) {
    *error = reading.errors.front();
    return false;
  }
  *offsets = TuningOffsetsOf(reading.tuning);
  return true;
}

}  // namespace

TuningRecord::TuningRecord() {
  for (auto& t : tenths_) t.store(0, std::memory_order_relaxed);
}

// For one writer at a time, since the number is loaded and stored separately. It goes from 6 to 7
// while the fields change and then to 8; the fence keeps the fields from showing before the odd
// number.
void TuningRecord::Publish(const TuningSnapshot& s) {
  const uint32_t start = sequence_.load(std::memory_order_relaxed);
  sequence_.store(start + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  source_.store(static_cast<uint8_t>(s.source), std::memory_order_relaxed);
  for (int k = 0; k < kAttributeCount; ++k) tenths_[k].store(s.offsets.tenths[k], std::memory_order_relaxed);
  fileSerial_.store(s.fileSerial, std::memory_order_relaxed);
  sequence_.store(start + 2, std::memory_order_release);
}

TuningSnapshot TuningRecord::Read() const {
  TuningSnapshot s;
  for (;;) {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    s.source = static_cast<TuningSource>(source_.load(std::memory_order_relaxed));
    for (int k = 0; k < kAttributeCount; ++k) s.offsets.tenths[k] = tenths_[k].load(std::memory_order_relaxed);
    s.fileSerial = fileSerial_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // An odd number means a write was under way, a changed one that a write came in between;
    // either way the fields may be mixed and are read again.
    if ((before & 1u) == 0 && sequence_.load(std::memory_order_relaxed) == before) return s;
  }
}

uint32_t TuningRecord::Keep(LoadedFiles files) {
  const std::lock_guard<std::mutex> lock(filesMutex_);
  // After 4294967295 the first increment gives 0, and the second moves on to 1.
  const uint32_t serial = ++lastSerial_ == 0 ? ++lastSerial_ : lastSerial_;  // 0 means none
  files.serial = serial;
  // The pair in effect stays until a newer one takes effect, however many loads finish before the
  // audio thread takes them: a session saved meanwhile keeps the files of the tuning it saves.
  const uint32_t inEffect = fileSerial_.load(std::memory_order_relaxed);
  int slot = 1 - latest_;
  // With serial 4 in effect in slot 0 and 5 waiting in slot 1, a new pair 6 replaces 5, not 4.
  if (inEffect != 0 && files_[slot].serial == inEffect) slot = latest_;
  files_[slot] = std::move(files);
  latest_ = slot;
  return serial;
}

LoadedFiles TuningRecord::Latest() const {
  const std::lock_guard<std::mutex> lock(filesMutex_);
  return files_[latest_];  // Keep() wrote it last; empty before any load
}

bool TuningRecord::Load(ScalaKind kind, const std::string& path, ScaleResponse* response, std::string* error) {
  ScalaFile file;
  if (!ReadScalaFile(path, &file, error)) return false;
  // The new file replaces its own half of the latest pair, so a map loaded after a scale joins it.
  // The pair is kept only once it converts; a failed load leaves the record as it was.
  LoadedFiles files = Latest();
  (kind == ScalaKind::kScale ? files.scale : files.keyboard) = std::move(file);
  if (!OffsetsOf(files, &response->offsets, error)) return false;
  response->names = NamesOf(files);
  response->serial = Keep(std::move(files));
  return true;
}

uint32_t TuningRecord::Remember(const LoadedFiles& files) { return Keep(files); }

bool TuningRecord::Files(uint32_t serial, LoadedFiles* files) const {
  const std::lock_guard<std::mutex> lock(filesMutex_);
  for (const LoadedFiles& kept : files_) {
    if (serial != 0 && kept.serial == serial) {
      *files = kept;
      return true;
    }
  }
  return false;
}

std::string OffsetsText(const TuningOffsets& offsets) {
  std::string text;
  for (int k = 0; k < kAttributeCount; ++k) {
    if (k > 0) text += ' ';
    text += std::to_string(offsets.tenths[k]);
  }
  return text;
}

bool ParseOffsetsText(const std::string& text, TuningOffsets* offsets) {
  std::istringstream in(text);
  TuningOffsets parsed{};
  for (int k = 0; k < kAttributeCount; ++k) {
    long value = 0;
    // Checked before narrowing, as 65537 would otherwise turn into 1.
    if (!(in >> value) || value < -kReach || value > kReach) return false;
    parsed.tenths[k] = static_cast<int16_t>(value);
  }
  in >> std::ws;
  // Extra text after the last number is refused, trailing white space is not. Only eof() is asked,
  // because skipping space at the very end may also set the fail bit.
  if (!in.eof()) return false;
  *offsets = parsed;
  return true;
}

std::string SessionText(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = Utf8Length(bytes.substr(i));
    if (length > 0) {
      text.append(bytes.substr(i, length));
      i += length;
    } else {
      // One bad byte is escaped and the scan resumes at the next: E9 followed by "t" becomes
      // \xe9t.
      const auto byte = static_cast<unsigned char>(bytes[i++]);
      text += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xf]};
    }
  }
  return text;
}

const char* TuningSourceName(TuningSource source) { return kSourceNames[static_cast<int>(source)]; }

bool ParseTuningSource(const std::string& text, TuningSource* source) {
  for (int k = 0; k < static_cast<int>(std::size(kSourceNames)); ++k) {
    if (text == kSourceNames[k]) {
      *source = static_cast<TuningSource>(k);
      return true;
    }
  }
  return false;
}

TuningNames NamesOf(const LoadedFiles& files) {
  TuningNames names;
  if (files.scale.given) SetName(names.scale, SessionText(files.scale.name));
  if (files.keyboard.given) SetName(names.keyboard, SessionText(files.keyboard.name));
  return names;
}
