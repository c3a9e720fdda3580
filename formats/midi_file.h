// Standard MIDI Files, format 0 and 1: the header, every track's events with running status,
// the tempo map, and the channel messages of all tracks merged in time order. Tuning messages
// (the MIDI Tuning Standard's, in system exclusive events) are kept apart; other system exclusive
// messages and the other meta events are read past. A malformed file gives the byte offset of
// the first fault and what was expected there. Two faults that other players take are read as
// their writers meant, each with a warning: running status carried across a meta event or a whole
// system exclusive message, and a format 0 file of more than one track (its tracks merged).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MidiFileEvent {
  uint64_t tick;
  int track;         // 0-based chunk number
  uint8_t bytes[3];  // a whole channel message: status, then one or two data bytes
  uint8_t size;
  int Channel() const { return bytes[0] & 0x0F; }
};

// A tuning message as a player takes it: F0, then the event's bytes (which end in F7).
struct MidiFileTuning {
  uint64_t tick;
  int track;
  std::vector<uint8_t> bytes;
};

// The tempo of a file before its first tempo change: 120 beats per minute.
constexpr uint32_t kDefaultMicrosecondsPerQuarter = 500000;

struct TempoChange {
  uint64_t tick;
  uint32_t microsecondsPerQuarter;
};

// What the reader assumed to read a file the standard does not allow: where, first, and what.
struct MidiFileWarning {
  size_t offset = 0;
  std::string message;
};

struct MidiFile {
  int format = 0;
  int trackCount = 0;
  // Ticks per quarter note, or (smpte) frames per second and ticks per frame.
  bool smpte = false;
  int ticksPerQuarter = 0;
  int framesPerSecond = 0;  // 24, 25, 29 (30 drop-frame, 29.97) or 30
  int ticksPerFrame = 0;
  std::vector<MidiFileEvent> events;      // by tick, then track, then order in the track
  std::vector<MidiFileTuning> tunings;    // by tick, then track
  std::vector<TempoChange> tempos;        // by tick; the last of one tick holds
  uint64_t endTick = 0;                   // the latest end of track (or event)
  std::vector<double> tempoSeconds;       // the time of each tempo change
  std::vector<MidiFileWarning> warnings;  // by offset, one of each kind

  // Seconds from the start to a tick, through the tempo map (120 beats per minute before the first
  // change); SMPTE time ignores tempo.
  double Seconds(uint64_t tick) const;
  // The frame at a rate: the seconds rounded to the nearest frame.
  int64_t Frame(uint64_t tick, int32_t sampleRate) const;
};

struct MidiFileError {
  size_t offset = 0;
  std::string message;
};

// What a file holds, for `tickhost info FILE.mid`.
struct MidiChannelSummary {
  int notes = 0;  // note-ons of velocity 1 and above
  int lowestKey = 127;
  int highestKey = 0;
};
struct MidiFileSummary {
  static constexpr int kChannels = 16;
  MidiChannelSummary channels[kChannels];
  int notes = 0;
  int mostAtOnce = 0;  // keys held together (note-on to note-off, the sustain pedal aside)
  int pitchBends = 0;
  int controllerMessages = 0;
  bool controllers[128] = {};  // the controller numbers used
  int otherMessages = 0;       // program changes, key and channel pressure
};
MidiFileSummary Summarize(const MidiFile& file);

// Reads a whole file's bytes; false with the first fault otherwise.
bool ReadMidiFile(const uint8_t* data, size_t size, MidiFile* file, MidiFileError* error);
// The error as tickhost prints it: "FILE: byte OFFSET: message".
std::string FormatMidiError(const std::string& label, const MidiFileError& error);
// A warning as tickhost prints it: "FILE: warning: byte OFFSET: message".
std::string FormatMidiWarning(const std::string& label, const MidiFileWarning& warning);
// A file that starts as a Standard MIDI File does ("MThd").
bool LooksLikeMidiFile(const std::string& bytes);
