// Fuzzes tickhost's song reader: any bytes give either a song or its list of errors, never a crash
// or a hang. The text is read on its own and compiled against this machine's columns; an error
// must point into the text and say something, without control bytes, and a song without errors
// must be consistent enough to play: every row of every pattern in the order readable, tick
// lengths positive at every rate.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/song.h"
#include "hostkit/song_player.h"
#include "machine/description.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

// Lines and columns count from 1 and cannot lie beyond the text (a column may point just past
// the end of a line, where something is missing).
void CheckErrors(const std::vector<SongError>& errors, std::string_view text) {
  const long lines = 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  for (const SongError& error : errors) {
    if (error.line < 1 || error.column < 1 || error.line > lines) Fail("error outside the text");
    if (static_cast<size_t>(error.column) > text.size() + 1) Fail("error column beyond the text");
    if (error.message.empty()) Fail("error without a message");
    for (char c : error.message) {
      // Song bytes reach a message escaped: nothing in it may drive the terminal.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) Fail("control byte in a message");
    }
    if (FormatSongError("song", error).empty()) Fail("error without a text");
  }
}

void CheckSong(const Song& song) {
  if (song.tickStride != song.globalCount + song.tracks * song.trackCount) Fail("tick stride");
  if (song.emptyTick.size() != static_cast<size_t>(song.tickStride)) Fail("empty tick size");
  for (int index : song.order) {
    if (index < 0 || static_cast<size_t>(index) >= song.patterns.size()) Fail("order names no pattern");
  }
  long rows = 0;
  for (const Pattern& pattern : song.patterns) {
    if (pattern.length < 0 || pattern.ticks.size() > static_cast<size_t>(pattern.length) * song.tickStride) {
      Fail("pattern holds more rows than it plays");
    }
    for (int row = 0; row < pattern.length; ++row) {
      const uint8_t* values = song.Row(pattern, row);
      if (values == nullptr) Fail("a row without values");
      rows += values[0] == 0 ? 0 : 1;  // reads the row, so that a bad pointer shows
    }
  }
  (void)rows;
  if (song.TickCount() < 0) Fail("negative tick count");
  for (int i = 0; i < kHostSampleRateCount; ++i) {
    if (song.SamplesPerTick(kHostSampleRates[i]) < 1) Fail("tick shorter than one sample");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedSong parsed = ParseSong(text);
  CheckErrors(parsed.errors, text);

  static const SongLayout layout = LayoutOf(MachineDescription());
  const CompiledSong compiled = CompileSong(text, layout);
  CheckErrors(compiled.errors, text);
  if (compiled.errors.empty()) {
    CheckSong(compiled.song);
  } else if (compiled.errors.size() < parsed.errors.size()) {
    Fail("compiling lost errors of the reading");
  }
  return 0;
}
