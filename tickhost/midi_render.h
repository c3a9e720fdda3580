// tickhost's MIDI files: reading one from disk, and the options that only MIDI files take made
// into the settings of their performance (conductor/midi_performance.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conductor/midi_performance.h"
#include "formats/midi_file.h"
#include "hostkit/input_file.h"
#include "hostkit/machine_library.h"
#include "hostkit/midi_player.h"
#include "hostkit/presets.h"

// The longest MIDI file tickhost renders: a day.
constexpr double kMaxMidiSeconds = 86400.0;

// Far beyond a day of dense MIDI (a file of 10 MiB is a large one).
constexpr InputLimit kMidiFileLimit{size_t{64} << 20, "a MIDI file"};

// Parses a file's bytes; prints "FILE: byte OFFSET: message" on a fault, and each thing the reader
// assumed to read it, as "FILE: warning: byte OFFSET: message".
bool ParseMidiSource(const std::string& label, const std::string& bytes, MidiFile* file);
// Reads and parses path; prints the fault or why it could not be read, and the warnings.
bool ReadMidiSource(const std::string& path, MidiFile* file);
// ReadMidiSource or ParseMidiSource, and refuses a file longer than kMaxMidiSeconds, saying that
// tickhost verb ("renders", "plays", "draws") no longer files.
bool ReadMidiWithinLimit(const std::string& path, const char* verb, MidiFile* file);
bool ParseMidiWithinLimit(const std::string& label, const std::string& bytes, const char* verb, MidiFile* file);

struct MidiOptions {
  std::string channels;  // "1,2,10-12"; empty: all
  int polyphony = kVoiceSlots;
  int glideMs = MidiPlayer::kDefaultGlideMs;
  bool legato = false;
  std::vector<std::string> sets;   // NAME=VALUE
  const Preset* preset = nullptr;  // the sound values to start from; --set wins over it
};

// The options made into render settings for the machine; prints every error and returns false.
bool MakeMidiSettings(const MidiOptions& options, const MachineInfo& info, MidiRenderSettings* settings);
// Parses a channel list of numbers 1..16 and ranges; false with a message.
bool ParseChannels(const std::string& text, uint16_t* mask, std::string* error);
