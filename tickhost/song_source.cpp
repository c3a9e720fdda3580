/*
 * Turns a song file or the built-in demo text into a labelled source and compiles that source for
 * a loaded machine. The source is filled first; its label then does double duty, as the prefix of
 * the error lines and as the path from which the song's folder is taken. Failures are printed here
 * and returned as false.
 */
#include "tickhost/song_source.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/scala.h"
#include "formats/song_tuning.h"
#include "hostkit/printable_text.h"
#include "tickhost/command.h"

namespace {
constexpr const char* kDemoLabel = "demo";
}

SongSource DemoSongSource() { return {kDemoLabel, kDemoLabel, kDemoSongText}; }

SongSource SongSourceOf(const std::string& path, std::string text) {
  return {path, std::filesystem::path(path).stem().string(), std::move(text)};
}

bool ReadSongSource(const std::string& path, SongSource* source) {
  if (path.empty()) {
    *source = DemoSongSource();
    return true;
  }
  std::string text, reason;
  if (!ReadInputFile(path, kSongFileLimit, &text, &reason)) {
    PrintError("cannot read song " + path + ": " + reason);
    return false;
  }
  *source = SongSourceOf(path, std::move(text));
  return true;
}

namespace {

// A file the song names, found in the song's folder (the current one for the built-in song).
std::string BesideSong(const SongSource& source, const std::string& name) {
  const std::filesystem::path file(name);
  // An absolute name stands as it is, and the demo label is no path to take a folder from.
  // Otherwise songs/a.txt naming scales/b.scl gives songs/scales/b.scl.
  if (file.is_absolute() || source.label == kDemoLabel) return name;
  return (std::filesystem::path(source.label).parent_path() / file).string();
}

// The song's tuning files, read from disk beside it.
bool ApplyTuningBeside(const SongSource& source, Song* song) {
  const TuningFileSource read = [&](const std::string& name, std::string* label, std::string* text,
                                    std::string* why) {
    *label = BesideSong(source, name);
    std::string reason;
    if (ReadInputFile(*label, kScalaFileLimit, text, &reason)) return true;
    *why = "cannot read " + PrintableText(*label) + ": " + reason;
    return false;
  };
  std::vector<std::string> lines;
  if (ApplySongTuning(source.label, read, song, &lines)) return true;
  for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
  PrintError(source.label + ": 1 error");
  return false;
}

}  // namespace

bool CompileForMachine(const SongSource& source, const MachineLibrary& library, Song* song, bool readTuning) {
  CompiledSong compiled = CompileSong(source.text, LayoutOf(*library.info));
  for (const SongError& error : compiled.errors) {
    std::fprintf(stderr, "%s\n", FormatSongError(source.label, error).c_str());
  }
  if (!compiled.errors.empty()) {
    const size_t count = compiled.errors.size();
    PrintError(source.label + ": " + std::to_string(count) + (count == 1 ? " error" : " errors"));
    return false;
  }
  *song = std::move(compiled.song);
  // The caller's song is already overwritten at this point, so it holds the compiled song even
  // when the tuning step then returns false. That step is skipped when the song names no scale.
  return !readTuning || song->tuning.scale.text.empty() || ApplyTuningBeside(source, song);
}
