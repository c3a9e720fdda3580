/*
 * Fetches the texts first, then parses them, and changes the song's attributes only when the
 * reading has no errors. Each failure ends in one line placed at the scale's name in the song.
 */
#include "formats/song_tuning.h"

#include "formats/scala_tuning.h"

bool ApplySongTuning(const std::string& songLabel, const TuningFileSource& source, Song* song,
                     std::vector<std::string>* lines) {
  const TuningLine& line = song->tuning;
  if (line.scale.text.empty()) return true;
  const bool mapped = !line.keyboard.text.empty();
  std::string scaleLabel, scaleText, keyboardLabel, keyboardText, why;
  // The keyboard map is asked for only when one is named and the scale was found, so why holds the
  // first failure.
  if (source(line.scale.text, &scaleLabel, &scaleText, &why) &&
      (!mapped || source(line.keyboard.text, &keyboardLabel, &keyboardText, &why))) {
    const TuningText keyboard{keyboardLabel, keyboardText};
    const TuningReading reading = TuningFromScala({scaleLabel, scaleText}, mapped ? &keyboard : nullptr);
    if (reading.errors.empty()) {
      ApplyTuning(reading.tuning, &song->attributes);
      return true;
    }
    // These go in before the song's own line, whose "above" refers to them.
    lines->insert(lines->end(), reading.errors.begin(), reading.errors.end());
    why = "the tuning cannot be played (" + std::to_string(reading.errors.size()) +
          (reading.errors.size() == 1 ? " error" : " errors") + " above)";
  }
  lines->push_back(FormatSongError(songLabel, {line.scale.line, line.scale.column, why}));
  return false;
}
