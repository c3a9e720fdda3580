#include "tickhost/song_source.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "tickhost/command.h"
#include "tickhost/tuning_source.h"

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
  if (file.is_absolute() || source.label == kDemoLabel) return name;
  return (std::filesystem::path(source.label).parent_path() / file).string();
}

bool ApplySongTuning(const SongSource& source, Song* song) {
  const TuningLine& line = song->tuning;
  const TuningLoad load =
      LoadTuning(BesideSong(source, line.scale.text),
                 line.keyboard.text.empty() ? std::string() : BesideSong(source, line.keyboard.text));
  for (const std::string& error : load.errors) std::fprintf(stderr, "%s\n", error.c_str());
  if (!load.ok) {
    const std::string why = !load.unreadable.empty()
                                ? load.unreadable
                                : "the tuning cannot be played (" + std::to_string(load.errors.size()) +
                                      (load.errors.size() == 1 ? " error" : " errors") + " above)";
    std::fprintf(stderr, "%s\n", FormatSongError(source.label, {line.scale.line, line.scale.column, why}).c_str());
    PrintError(source.label + ": 1 error");
    return false;
  }
  ApplyTuning(load.tuning, &song->attributes);
  return true;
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
  return !readTuning || song->tuning.scale.text.empty() || ApplySongTuning(source, song);
}
