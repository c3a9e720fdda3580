// The input file a command names, read once: a song, a MIDI file, or (for plot) an audio file.
// Its kind is told from the bytes read, never by opening it again, so that a pipe, a FIFO or
// /dev/stdin works as a file does; render, play, plot and info all ask here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/input_kind.h"
#include "hostkit/input_file.h"
#include "tickhost/song_source.h"

struct CommandInput {
  InputKind kind = InputKind::kSong;
  SongSource song;   // kSong: the song's text, or the built-in demo for an empty path
  std::string midi;  // kMidi: the file's bytes
  InputFile other;   // kOther: the file, open, with its first bytes read
};

// What a command does with a file of neither kind.
enum class OtherInputs : uint8_t {
  kAreSongs,  // read as a song, whose reader says what is wrong with it
  kStayOpen,  // left open for another reader (plot's audio files)
};

// Reads the command's input, a song or a MIDI file whole within its kind's limit; prints why not.
bool ReadCommandInput(const std::string& path, OtherInputs others, CommandInput* input);
