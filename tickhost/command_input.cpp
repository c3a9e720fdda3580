#include "tickhost/command_input.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "formats/midi_file.h"
#include "formats/song.h"
#include "tickhost/command.h"
#include "tickhost/midi_render.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kMidiExtensions[] = {".mid", ".midi"};

// The start that tells every kind: a byte order mark and the song format's name.
size_t KindBytes() { return kByteOrderMark.size() + std::strlen(kSongFormatName); }

std::string Noun(InputKind kind) {
  switch (kind) {
    case InputKind::kSong: return "song ";
    case InputKind::kMidi: return "MIDI file ";
    default: return "";
  }
}

// A file of neither kind is a song where the command takes nothing else.
InputKind Taken(InputKind kind, OtherInputs others) {
  return kind == InputKind::kOther && others == OtherInputs::kAreSongs ? InputKind::kSong : kind;
}

}  // namespace

InputKind KindOf(std::string_view start, const std::string& path) {
  if (LooksLikeMidiFile(std::string(start.substr(0, 4)))) return InputKind::kMidi;
  if (start.substr(0, kByteOrderMark.size()) == kByteOrderMark) start.remove_prefix(kByteOrderMark.size());
  if (start.substr(0, std::strlen(kSongFormatName)) == kSongFormatName) return InputKind::kSong;
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* midi : kMidiExtensions) {
    if (extension == midi) return InputKind::kMidi;
  }
  return InputKind::kOther;
}

bool ReadCommandInput(const std::string& path, OtherInputs others, CommandInput* input) {
  if (path.empty()) {
    input->kind = InputKind::kSong;
    input->song = DemoSongSource();
    return true;
  }
  InputFile file;
  std::string reason;
  if (!file.Open(path, &reason) || !file.ReadTo(KindBytes(), &reason)) {
    // Before any byte is read, the name alone says what the file was meant to be.
    PrintError("cannot read " + Noun(Taken(KindOf({}, path), others)) + path + ": " + reason);
    return false;
  }
  input->kind = Taken(KindOf(file.Bytes(), path), others);
  if (input->kind == InputKind::kOther) {
    input->other = std::move(file);
    return true;
  }
  const InputLimit& limit = input->kind == InputKind::kMidi ? kMidiFileLimit : kSongFileLimit;
  if (!file.ReadAll(limit, &reason)) {
    PrintError("cannot read " + Noun(input->kind) + path + ": " + reason);
    return false;
  }
  if (input->kind == InputKind::kMidi) {
    input->midi = file.TakeBytes();
  } else {
    input->song = SongSourceOf(path, file.TakeBytes());
  }
  return true;
}
