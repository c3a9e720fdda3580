/*
 * Turns the bytes of a Standard MIDI File into one time-ordered list of channel messages with a
 * tempo map, and answers questions of time and content about the result. ReadMidiFile checks the
 * header and hands each track chunk to ReadTrack, which appends to lists shared by all tracks;
 * sorting and the tempo times follow after the last track. Reader holds the one read position and
 * records a fault, and a false return passes straight up. Seconds needs the sorted tempos and
 * tempoSeconds, so it needs a completed read.
 */
#include "formats/midi_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kHeaderLength = 6;
constexpr int kMaxQuantityBytes = 4;  // a variable-length quantity holds at most 28 bits
constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kSysex = 0xF0;
constexpr uint8_t kSysexContinued = 0xF7;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint32_t kTempoLength = 3;
// A tuning message: universal (7E non-real-time, 7F real-time), device, sub-ID 08 (tuning).
constexpr uint32_t kLongestTuning = 64;
constexpr uint8_t kTuningSubId = 0x08;

// The length test comes first, so data[0] and data[2] are read only when the event holds them. A
// message longer than 64 bytes is not kept, whatever its sub-ID.
bool IsTuningMessage(const uint8_t* data, uint32_t length) {
  return length >= 4 && length <= kLongestTuning && (data[0] == 0x7E || data[0] == 0x7F) &&
         data[2] == kTuningSubId;
}

std::string Hex(unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[(value >> 4) & 0xF] + digits[value & 0xF];
}

// Reads within [position, end); every fault names the byte where it was found.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size, MidiFileError* error) : data_(data), size_(size), error_(error) {}

  bool Fail(size_t offset, std::string message) {
    error_->offset = offset;
    error_->message = std::move(message);
    return false;
  }
  // position_ must not be past end, or the unsigned difference would wrap. Comparing what is left
  // with count avoids a sum that could overflow. When the chunk's end is also the file's end, the
  // message speaks of the file.
  bool Need(size_t count, size_t end, const char* what) {
    if (end - position_ >= count) return true;
    if (end == size_) return Fail(position_, std::string("the file ends inside ") + what);
    return Fail(position_, std::string("the track chunk ends inside ") + what);
  }
  bool Byte(size_t end, const char* what, uint8_t* value) {
    if (!Need(1, end, what)) return false;
    *value = data_[position_++];
    return true;
  }
  // Big-endian: the bytes 01 E0 give 1 * 256 + 224 = 480. Need covers all the bytes at once, so a
  // short field leaves the position and *value untouched.
  bool Word(size_t end, const char* what, int bytes, uint32_t* value) {
    if (!Need(static_cast<size_t>(bytes), end, what)) return false;
    *value = 0;
    for (int k = 0; k < bytes; ++k) *value = *value << 8 | data_[position_++];
    return true;
  }
  // Seven bits a byte, with the high bit set on all but the last: 81 48 gives 1 * 128 + 72 = 200.
  // A fourth byte with its high bit still set is a fault, told at the quantity's first byte.
  bool Quantity(size_t end, const char* what, uint32_t* value) {
    const size_t start = position_;
    *value = 0;
    for (int k = 0; k < kMaxQuantityBytes; ++k) {
      uint8_t b = 0;
      if (!Byte(end, what, &b)) return false;
      *value = *value << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return Fail(start, std::string(what) + " is longer than 4 bytes");
  }
  // Compares without moving on. False means either another type or fewer than 4 bytes left, and
  // only the second records an error, so the caller has to tell the two apart.
  bool Tag(const char* expected) {
    if (!Need(4, size_, "a chunk's type")) return false;
    const bool same = std::memcmp(data_ + position_, expected, 4) == 0;
    return same;
  }

  size_t position_ = 0;
  const uint8_t* data_;
  size_t size_;
  MidiFileError* error_;
};

int DataBytes(uint8_t status) {
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;  // program change and channel pressure take one
}

// Needs from <= to, since ticks are unsigned. At 480 ticks per quarter and a tempo of 500000, 960
// ticks take 960 * 500000 / (1e6 * 480) = 1 second.
double TempoSpan(uint64_t from, uint32_t tempo, uint64_t to, int ticksPerQuarter) {
  return static_cast<double>(to - from) * tempo / (1e6 * ticksPerQuarter);
}

struct Ordered {
  MidiFileEvent event;
  size_t order;
};

// Running status that a meta or system exclusive event ends, carried on by the writer: many writers
// do, and other players take the data byte after one as the same status goes on. Kept once for the
// file: where it came first, and how often.
struct CarriedStatus {
  size_t firstAt = 0;
  uint8_t status = 0;
  const char* across = nullptr;
  int count = 0;
};

bool IsWholeSysex(uint8_t status, const uint8_t* data, uint32_t length) {
  return status == kSysex && length > 0 && data[length - 1] == kSysexContinued;
}

// The caller has checked that end lies within the file. Tick and running status start afresh for
// each track, while file, events and carried gather over all of them. Events are appended in file
// order, which the stable sort in ReadMidiFile depends on.
bool ReadTrack(Reader& r, size_t end, int track, MidiFile* file, std::vector<Ordered>* events,
               CarriedStatus* carried) {
  uint64_t tick = 0;
  uint8_t running = 0;
  // What ended the running status, if it may go on: only a whole event is read past unambiguously.
  // An escape (F7) or a message divided into packets may itself have sent a status.
  const char* endedBy = nullptr;
  while (r.position_ < end) {
    uint32_t delta = 0;
    if (!r.Quantity(end, "a delta time", &delta)) return false;
    tick += delta;
    const size_t at = r.position_;
    uint8_t status = 0;
    if (!r.Byte(end, "an event", &status)) return false;
    if (status == kMetaEvent) {
      endedBy = "a meta event";
      uint8_t type = 0;
      uint32_t length = 0;
      if (!r.Byte(end, "a meta event", &type) || !r.Quantity(end, "a meta event's length", &length)) return false;
      if (!r.Need(length, end, "a meta event")) return false;
      if (type == kMetaTempo) {
        if (length != kTempoLength) {
          return r.Fail(at, "expected a tempo of 3 bytes, found " + std::to_string(length));
        }
        const uint8_t* p = r.data_ + r.position_;
        const uint32_t tempo = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        if (tempo == 0) return r.Fail(at, "a tempo of 0 microseconds per quarter note");
        file->tempos.push_back({tick, tempo});
      }
      r.position_ += length;
      // The rest of the chunk goes unread; ReadMidiFile moves to the chunk's end itself. The delta
      // time before this event is already in tick, so silence at the end of a track counts toward
      // endTick.
      if (type == kMetaEndOfTrack) break;
      continue;
    }
    if (status == kSysex || status == kSysexContinued) {
      // Tuning messages are kept for the player to check; everything else is skipped whole.
      uint32_t length = 0;
      if (!r.Quantity(end, "a system exclusive message's length", &length)) return false;
      if (!r.Need(length, end, "a system exclusive message")) return false;
      const uint8_t* data = r.data_ + r.position_;
      if (IsWholeSysex(status, data, length)) {
        endedBy = "a system exclusive message";
      } else {
        // With running at 0, a data byte that comes next is refused instead of being taken under
        // the earlier status.
        running = 0;
      }
      if (status == kSysex && IsTuningMessage(data, length)) {
        // F0 was consumed as the status byte and is not among the counted data, so it is put back
        // in front.
        MidiFileTuning tuning{tick, track, {kSysex}};
        tuning.bytes.insert(tuning.bytes.end(), data, data + length);
        file->tunings.push_back(std::move(tuning));
      }
      r.position_ += length;
      continue;
    }
    MidiFileEvent e{};
    e.tick = tick;
    e.track = track;
    int first = 0;
    if (status & 0x80) {
      if (status >= 0xF0) {
        return r.Fail(at,
                      "expected an event, found the system message " + Hex(status) + ", which a file cannot hold");
      }
      running = status;
      endedBy = nullptr;
    } else if (running == 0) {
      return r.Fail(at, "expected a status byte, found the data byte " + Hex(status) + " with no running status");
    } else {
      if (endedBy != nullptr) {
        if (carried->count == 0) *carried = {at, running, endedBy, 0};
        ++carried->count;
      }
      e.bytes[1] = status;  // running status: this byte is the first data byte
      first = 1;
    }
    e.bytes[0] = running;
    e.size = static_cast<uint8_t>(1 + DataBytes(running));
    // Under running status one data byte is already in place: a note-on then reads only bytes[2],
    // and a program change, of size 2, reads nothing more.
    for (int k = 1 + first; k < e.size; ++k) {
      const size_t dataAt = r.position_;
      if (!r.Byte(end, "a channel message", &e.bytes[k])) return false;
      // Keeps data bytes below 128, which Summarize relies on to index its 128-entry tables.
      if (e.bytes[k] & 0x80) {
        return r.Fail(dataAt, "expected a data byte (below 0x80), found " + Hex(e.bytes[k]));
      }
    }
    events->push_back({e, events->size()});
  }
  file->endTick = std::max(file->endTick, tick);
  return true;
}

}  // namespace

bool ReadMidiFile(const uint8_t* data, size_t size, MidiFile* file, MidiFileError* error) {
  *file = MidiFile{};
  Reader r(data, size, error);
  if (size < 4 || std::memcmp(data, "MThd", 4) != 0) {
    return r.Fail(0, "expected a Standard MIDI File, which begins with \"MThd\"");
  }
  r.position_ = 4;
  uint32_t length = 0, format = 0, tracks = 0, division = 0;
  if (!r.Word(size, "the header", 4, &length)) return false;
  if (length < kHeaderLength) {
    return r.Fail(4, "expected a header of at least 6 bytes, found " + std::to_string(length));
  }
  if (length > size - r.position_) {
    return r.Fail(0, "the file ends inside the header of " + std::to_string(length) + " bytes (" +
                         std::to_string(size - r.position_) + " remain)");
  }
  // The header may state more than the 6 bytes used here; reading resumes after the stated length,
  // not after the last field.
  const size_t headerEnd = r.position_ + length;
  if (!r.Word(size, "the header", 2, &format) || !r.Word(size, "the header", 2, &tracks) ||
      !r.Word(size, "the header", 2, &division)) {
    return false;
  }
  if (format == 2) {
    return r.Fail(8, "format 2 (independent sequences) is not played; tickhost plays formats 0 and 1");
  }
  if (format > 2) return r.Fail(8, "expected format 0 or 1, found " + std::to_string(format));
  if (format == 0 && tracks == 0) return r.Fail(10, "expected 1 track in a format 0 file, found 0");
  if (format == 0 && tracks > 1) {
    file->warnings.push_back({10, "a format 0 file of " + std::to_string(tracks) +
                                      " tracks, where the format holds one; assumed they play together, as in "
                                      "format 1"});
  }
  if (division & 0x8000) {
    file->smpte = true;
    // The high byte is the frame rate negated in two's complement: a division of E728 gives 256 -
    // 231 = 25 frames per second and 0x28 = 40 ticks per frame, so 1000 ticks a second.
    file->framesPerSecond = 256 - static_cast<int>(division >> 8);
    file->ticksPerFrame = static_cast<int>(division & 0xFF);
    const int fps = file->framesPerSecond;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || file->ticksPerFrame == 0) {
      return r.Fail(12, "expected SMPTE time of 24, 25, 29 or 30 frames per second and at least 1 tick per frame");
    }
  } else {
    file->ticksPerQuarter = static_cast<int>(division);
    if (division == 0) return r.Fail(12, "expected at least 1 tick per quarter note, found 0");
  }
  r.position_ = headerEnd;
  file->format = static_cast<int>(format);
  file->trackCount = static_cast<int>(tracks);

  std::vector<Ordered> events;
  CarriedStatus carried;
  int read = 0;
  while (read < file->trackCount) {
    if (r.position_ == size) {
      return r.Fail(size, "expected " + std::to_string(tracks) + " tracks, found " + std::to_string(read));
    }
    const bool track = r.Tag("MTrk");
    // With fewer than 4 bytes left, Tag has already recorded the error; otherwise its false only
    // means a chunk of another type.
    if (r.position_ + 4 > size) return false;
    const size_t chunkAt = r.position_;
    r.position_ += 4;
    uint32_t chunkLength = 0;
    if (!r.Word(size, "a chunk's length", 4, &chunkLength)) return false;
    if (chunkLength > size - r.position_) {
      return r.Fail(chunkAt, "the file ends inside a chunk of " + std::to_string(chunkLength) + " bytes (" +
                                 std::to_string(size - r.position_) + " remain)");
    }
    const size_t end = r.position_ + chunkLength;
    if (track) {
      if (!ReadTrack(r, end, read, file, &events, &carried)) return false;
      // Only track chunks are counted, so an unknown chunk neither uses up the header's number nor
      // shifts the track numbers.
      ++read;
    }
    r.position_ = end;  // an unknown chunk, or what follows an end of track, is read past
  }
  if (carried.count > 0) {
    const int more = carried.count - 1;
    file->warnings.push_back(
        {carried.firstAt,
         "a data byte after " + std::string(carried.across) +
             ", which ends running status; assumed the running status " + Hex(carried.status) + " goes on" +
             (more > 0 ? " (and at " + std::to_string(more) + " more place" + (more == 1 ? ")" : "s)") : "")});
  }
  // Events arrived track by track, so those equal in tick and track keep their file order; an
  // unstable sort could put a note-off before the note-on written ahead of it.
  std::stable_sort(events.begin(), events.end(), [](const Ordered& a, const Ordered& b) {
    return a.event.tick != b.event.tick ? a.event.tick < b.event.tick : a.event.track < b.event.track;
  });
  std::stable_sort(file->tunings.begin(), file->tunings.end(),
                   [](const MidiFileTuning& a, const MidiFileTuning& b) {
                     return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
                   });
  file->events.reserve(events.size());
  for (const Ordered& o : events) file->events.push_back(o.event);
  // Stable, so of several changes at one tick the last one read stays last; those before it span 0
  // ticks and add no time.
  std::stable_sort(file->tempos.begin(), file->tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  double seconds = 0.0;
  uint64_t at = 0;
  uint32_t tempo = kDefaultMicrosecondsPerQuarter;
  // Fills tempoSeconds in step with tempos. Each span is timed at the tempo before the change: at
  // 480 ticks per quarter, a first change at tick 480 falls at 0.5 seconds. SMPTE files get zeros,
  // which Seconds does not read.
  for (const TempoChange& change : file->tempos) {
    seconds += file->smpte ? 0.0 : TempoSpan(at, tempo, change.tick, file->ticksPerQuarter);
    file->tempoSeconds.push_back(seconds);
    at = change.tick;
    tempo = change.microsecondsPerQuarter;
  }
  return true;
}

double MidiFile::Seconds(uint64_t tick) const {
  if (smpte) {
    // 29 stands for 30 drop-frame: 30000/1001 frames per second.
    const double fps = framesPerSecond == 29 ? 30000.0 / 1001.0 : framesPerSecond;
    return static_cast<double>(tick) / (fps * ticksPerFrame);
  }
  // Finds the first change after the tick, so the one before it governs; a change exactly at the
  // tick already counts.
  const auto after = std::upper_bound(tempos.begin(), tempos.end(), tick,
                                      [](uint64_t t, const TempoChange& c) { return t < c.tick; });
  if (after == tempos.begin()) return TempoSpan(0, kDefaultMicrosecondsPerQuarter, tick, ticksPerQuarter);
  const size_t k = static_cast<size_t>(after - tempos.begin()) - 1;
  // At 480 ticks per quarter with a tempo of 250000 from tick 480, tick 960 lies at 0.5 + 0.25 =
  // 0.75 seconds.
  return tempoSeconds[k] + TempoSpan(tempos[k].tick, tempos[k].microsecondsPerQuarter, tick, ticksPerQuarter);
}

int64_t MidiFile::Frame(uint64_t tick, int32_t sampleRate) const {
  // Rounds the absolute time, not a sum of rounded spans, so rounding errors do not build up along
  // the file.
  return static_cast<int64_t>(std::llround(Seconds(tick) * sampleRate));
}

MidiFileSummary Summarize(const MidiFile& file) {
  MidiFileSummary summary;
  bool held[MidiFileSummary::kChannels][128] = {};
  int holding = 0;
  for (const MidiFileEvent& e : file.events) {
    const uint8_t kind = e.bytes[0] & 0xF0;
    const int channel = e.Channel();
    const int key = e.bytes[1];
    const bool noteOn = kind == 0x90 && e.bytes[2] != 0;
    if (noteOn) {
      MidiChannelSummary& c = summary.channels[channel];
      ++c.notes;
      ++summary.notes;
      c.lowestKey = std::min(c.lowestKey, key);
      c.highestKey = std::max(c.highestKey, key);
    }
    if (kind == 0x90 || kind == 0x80) {
      // Only a change of state moves the count: a key struck again while held adds nothing, and a
      // release of a key not held takes nothing away, so holding cannot go negative. A note-on of
      // velocity 0 counts as a release.
      if (held[channel][key] != noteOn) holding += noteOn ? 1 : -1;
      held[channel][key] = noteOn;
      summary.mostAtOnce = std::max(summary.mostAtOnce, holding);
    } else if (kind == 0xB0) {
      summary.controllers[key] = true;
      ++summary.controllerMessages;
    } else if (kind == 0xE0) {
      ++summary.pitchBends;
    } else {
      ++summary.otherMessages;
    }
  }
  return summary;
}

std::string FormatMidiError(const std::string& label, const MidiFileError& error) {
  return label + ": byte " + std::to_string(error.offset) + ": " + error.message;
}

std::string FormatMidiWarning(const std::string& label, const MidiFileWarning& warning) {
  return label + ": warning: byte " + std::to_string(warning.offset) + ": " + warning.message;
}

// A string shorter than 4 bytes, even an empty one, compares unequal and gives false.
bool LooksLikeMidiFile(const std::string& bytes) { return bytes.compare(0, 4, "MThd") == 0; }
