/*
 * Settles whether an input is a song, a MIDI file or something else. The opening bytes are tested
 * first and decide whenever they match; the path's extension is consulted only after that, and can
 * only give the MIDI kind.
 */
#include "formats/input_kind.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "formats/midi_file.h"
#include "formats/song.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kMidiExtensions[] = {".mid", ".midi"};

}  // namespace

size_t KindBytes() { return kByteOrderMark.size() + std::strlen(kSongFormatName); }

InputKind KindOf(std::string_view start, const std::string& path) {
  if (LooksLikeMidiFile(std::string(start.substr(0, 4)))) return InputKind::kMidi;
  if (start.substr(0, kByteOrderMark.size()) == kByteOrderMark) start.remove_prefix(kByteOrderMark.size());
  if (start.substr(0, std::strlen(kSongFormatName)) == kSongFormatName) return InputKind::kSong;
  std::string extension = std::filesystem::path(path).extension().string();
  // tolower takes only unsigned char values and EOF, hence the lambda's parameter type.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* midi : kMidiExtensions) {
    if (extension == midi) return InputKind::kMidi;
  }
  return InputKind::kOther;
}
