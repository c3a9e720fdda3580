/*
 * Turns a compiled song into a flat list of steps and translates between a step's index and its
 * section and row. ScriptFromSong lays the steps out in playing order, so a section is a run of
 * steps beginning at its firstStep. StepAt, PlaceOf and FindStart rely on those starts never going
 * down from one section to the next.
 */
#include "tickhost/play/play_script.h"

#include <algorithm>
#include <cstdlib>

#include "tickhost/audio_writer.h"

// With sections of 64 and 32 rows, (1, 10) is step 74, (0, 70) goes on at step 64, and (1, 40)
// gives 96, the step count.
int64_t PlayScript::StepAt(int section, int row) const {
  const int count = static_cast<int>(sections.size());
  if (section < 0) section = 0;
  if (section >= count) return StepCount();
  const PlaySection& at = sections[static_cast<size_t>(section)];
  if (row < at.rows) return at.firstStep + std::max(row, 0);
  return section + 1 < count ? sections[static_cast<size_t>(section) + 1].firstStep : StepCount();
}

PlayScript ScriptFromSong(Song song, const std::string& label, const MachineInfo& info, int32_t sampleRate,
                          double gainDb) {
  PlayScript script;
  script.label = label;
  script.sampleRate = sampleRate;
  script.song = std::move(song);
  const Song& s = script.song;
  script.defaults = DefaultsOf(info, s);
  script.outputScale = OutputScale(gainDb + s.gainDb);
  const int32_t samplesPerTick = s.SamplesPerTick(sampleRate);
  for (int index : s.order) {
    const Pattern& pattern = s.patterns[static_cast<size_t>(index)];
    // Pushed before its rows, while StepCount() is still the index of the section's first step. A
    // pattern that stands twice in the order gets two sections.
    script.sections.push_back({pattern.name, script.StepCount(), pattern.length});
    for (int row = 0; row < pattern.length; ++row) {
      script.steps.push_back(s.Row(pattern, row));
      script.stepSamples.push_back(samplesPerTick);
      script.stepStarts.push_back(script.songSamples);
      script.songSamples += samplesPerTick;
    }
  }
  return script;
}

namespace {

// A whole decimal number with nothing after it.
bool ParseCount(const std::string& text, int* value) {
  // Nine digits at most keep the value below the int limit of 2147483647; signs and spaces are
  // refused.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::atoi(text.c_str());
  return true;
}

}  // namespace

bool FindStart(const PlayScript& script, const std::string& text, int64_t* step, std::string* error) {
  const size_t colon = text.find(':');
  const std::string where = text.substr(0, colon);
  int section = -1;
  // Names are tried before numbers, so a pattern named "2" wins over the second place in the
  // order.
  for (size_t k = 0; k < script.sections.size() && section < 0; ++k) {
    if (script.sections[k].name == where) section = static_cast<int>(k);
  }
  const int count = static_cast<int>(script.sections.size());
  if (section < 0) {
    int place = 0;
    if (!(ParseCount(where, &place) && place >= 1 && place <= count)) {
      *error = "--start " + text + ": no pattern named \"" + where + "\" in the order, and no place 1 to " +
               std::to_string(count) + " in it";
      return false;
    }
    section = place - 1;
  }
  int row = 0;
  const PlaySection& at = script.sections[static_cast<size_t>(section)];
  // An empty row, as in "lead:", is refused; without a colon the row stays 0.
  if (colon != std::string::npos && !(ParseCount(text.substr(colon + 1), &row) && row < at.rows)) {
    *error = "--start " + text + ": expected a row from 0 to " + std::to_string(at.rows - 1) + " of " + at.name;
    return false;
  }
  *step = at.firstStep + row;
  return true;
}

// Finds the first section that starts after step and goes back one. With starts 0, 64 and 96, step
// 70 is section 1, row 6. An empty section shares its start with the next, and the search passes
// it for the one that has rows.
void PlayScript::PlaceOf(int64_t step, int* section, int* row) const {
  const auto after = std::upper_bound(sections.begin(), sections.end(), step,
                                      [](int64_t s, const PlaySection& at) { return s < at.firstStep; });
  if (step >= StepCount() || after == sections.begin()) {
    *section = static_cast<int>(sections.size());
    *row = 0;
    return;
  }
  *section = static_cast<int>(after - sections.begin()) - 1;
  *row = static_cast<int>(step - sections[static_cast<size_t>(*section)].firstStep);
}
