#include "tickhost/song_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tickhost/command.h"

namespace {
constexpr const char* kDemoLabel = "demo";
}

bool ReadSongSource(const std::string& path, SongSource* source) {
  if (path.empty()) {
    *source = {kDemoLabel, kDemoLabel, kDemoSongText};
    return true;
  }
  std::error_code failure;
  if (std::filesystem::is_directory(path, failure)) {
    PrintError("cannot read song " + path + ": it is a folder");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    PrintError("cannot read song " + path + ": " + std::strerror(errno));
    return false;
  }
  // Read by iterator: an empty file is a song text like any other, for the parser to judge.
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    PrintError("cannot read song " + path + ": read error");
    return false;
  }
  *source = {path, std::filesystem::path(path).stem().string(), std::move(text)};
  return true;
}

bool CompileForMachine(const SongSource& source, const MachineLibrary& library, Song* song) {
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
  return true;
}
