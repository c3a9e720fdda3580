/*
 * Builds what a sheet must know before its samples come: RenderSheet fills in name, rate and
 * scale, and SongSheet adds marks by walking the song's order.
 */
#include "tickhost/pictures/song_sheet.h"

#include <filesystem>

#include "hostkit/machine_output.h"

SheetInput RenderSheet(const std::string& label, int32_t sampleRate, double gainDb) {
  SheetInput input;
  input.name = std::filesystem::path(label).filename().string();
  input.sampleRate = sampleRate;
  input.scale = OutputScale(gainDb);
  return input;
}

std::vector<SheetMark> PatternMarks(const Song& song, const std::string& songText, int32_t sampleRate) {
  // The compiled song keeps indexes only; the names are those of the order line as written.
  const ParsedSong parsed = ParseSong(songText);
  const int64_t samplesPerTick = song.SamplesPerTick(sampleRate);
  std::vector<SheetMark> marks;
  int64_t at = 0;
  for (size_t k = 0; k < song.order.size(); ++k) {
    // An entry the parsed text lacks keeps its mark, with an empty label.
    const std::string name = k < parsed.song.order.size() ? parsed.song.order[k].text : "";
    marks.push_back({at, name});
    // Advances after marking: at 900 samples per tick, lengths 64 and 32 give marks at 0 and
    // 57600, none at the end, 86400.
    at += song.patterns[song.order[k]].length * samplesPerTick;
  }
  return marks;
}

SheetInput SongSheet(const std::string& label, const std::string& songText, const Song& song, int32_t sampleRate,
                     double gainDb) {
  SheetInput input = RenderSheet(label, sampleRate, gainDb);
  input.marks = PatternMarks(song, songText, sampleRate);
  return input;
}
