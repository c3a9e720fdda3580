#include "tickhost/command_input.h"

#include "tickhost/command.h"
#include "tickhost/midi_render.h"

namespace {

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
