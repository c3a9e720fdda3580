// What an input file is, told from its first bytes and its name, the same for every front end that
// takes a song or a MIDI file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class InputKind : uint8_t { kSong, kMidi, kOther };

// A Standard MIDI File's header, or the song format's name (after a byte order mark) at the start;
// else a .mid or .midi name (in any case) is a MIDI file, so that its faults are told as such.
InputKind KindOf(std::string_view start, const std::string& path);
// The bytes KindOf needs at most: a byte order mark and the song format's name.
size_t KindBytes();
