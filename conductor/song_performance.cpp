/*
 * Turns a song into a flat list of steps and plays that list on a machine, one tick's values
 * followed by its samples in blocks. Building happens up front: the song is moved into the script,
 * each row becomes a pointer with a length and a start, and start text is resolved to a step
 * index. Playing then runs through Next, which calls StartTick whenever the current tick has no
 * samples left; StartTick writes the values or, past the last step, stops the machine and begins
 * the tail. TakeOver and Jump work by changing the step that StartTick will read next, so they
 * belong between ticks or in the tail.
 */
#include "conductor/song_performance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void TickDefaults::Fill(uint8_t* tick) const {
  for (size_t k = 0; k < noValue.size(); ++k) {
    const bool empty = tick[k] == noValue[k];
    // Bytes past the preset's globals, and so the track bytes, never take the preset branch: they
    // are changed only when empty.
    if (k < startGlobals.size() && (empty || startGlobalsWin)) {
      tick[k] = startGlobals[k];
    } else if (empty) {
      tick[k] = defaultValue[k];
    }
  }
}

TickDefaults DefaultsOf(const MachineInfo& info, const Song& song) {
  TickDefaults defaults;
  for (int k = 0; k < song.tickStride; ++k) {
    const bool global = k < song.globalCount;
    // The track columns repeat for each track but are described once, after the globals. With 2
    // globals and 3 track columns, byte 6 is 2 + (4 % 3) = 3, the second track's second column.
    const int p = global ? k : song.globalCount + (k - song.globalCount) % song.trackCount;
    const ParameterInfo& parameter = *info.parameters[p];
    defaults.noValue.push_back(static_cast<uint8_t>(parameter.noValue));
    defaults.defaultValue.push_back(static_cast<uint8_t>(parameter.defaultValue));
  }
  // A preset that does not match the global count is left out whole, so Fill falls back to the
  // description's defaults.
  if (song.startGlobals.size() == static_cast<size_t>(song.globalCount)) {
    defaults.startGlobals = song.startGlobals;
    defaults.startGlobalsWin = song.startGlobalsWin;
  }
  return defaults;
}

MachineHandle StartMachine(const MachineLibrary& library, const Song& song, TimingInfo* timing) {
  MachineHandle machine(library.createMachine());
  if (!machine) return machine;
  // The timing pointer goes in before Setup and the attribute values before ApplyAttributes, so
  // that each call finds its data in place.
  machine->timing = timing;
  machine->Setup(nullptr);
  std::copy(song.attributes.begin(), song.attributes.end(), machine->attributeValues);
  machine->ApplyAttributes();
  machine->SetTrackCount(song.tracks);
  return machine;
}

void WriteTickValues(MachineBase* machine, const Song& song, const uint8_t* values) {
  // A machine without globals or track parameters may leave its block pointer null.
  const size_t trackBytes = static_cast<size_t>(song.tracks) * song.trackCount;
  if (song.globalCount > 0) std::memcpy(machine->globalValues, values, song.globalCount);
  if (trackBytes > 0) std::memcpy(machine->trackValues, values + song.globalCount, trackBytes);
  // Last, since the machine reads the tick from the blocks just filled.
  machine->ApplyTick();
}

int64_t LongestRender(const Song& song, const RenderSettings& settings) {
  return song.TickCount() * song.SamplesPerTick(settings.sampleRate) +
         static_cast<int64_t>(settings.tailLimitSeconds * settings.sampleRate);
}

// Out-of-range places are brought into the song rather than refused. With sections of 16 and 8
// rows, section 0 row 16 gives step 16, the first of section 1, and section 1 row 8 gives 24, the
// step count.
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
  // The rows must come from the script's own song, because steps keeps pointers into it. A pattern
  // listed twice in the order gives two sections whose steps share the same rows.
  const Song& s = script.song;
  script.defaults = DefaultsOf(info, s);
  script.outputScale = OutputScale(gainDb + s.gainDb);
  const int32_t samplesPerTick = s.SamplesPerTick(sampleRate);
  for (int index : s.order) {
    const Pattern& pattern = s.patterns[static_cast<size_t>(index)];
    // Taken before the section's rows are added, so the step count is the index of its first step.
    script.sections.push_back({pattern.name, script.StepCount(), pattern.length});
    for (int row = 0; row < pattern.length; ++row) {
      script.steps.push_back(s.Row(pattern, row));
      script.stepSamples.push_back(samplesPerTick);
      // The running sum before this tick is added: ticks of 5000 samples start at 0, 5000 and
      // 10000.
      script.stepStarts.push_back(script.songSamples);
      script.songSamples += samplesPerTick;
    }
  }
  return script;
}

namespace {

// A whole decimal number with nothing after it.
bool ParseCount(const std::string& text, int* value) {
  // Nine digits at most keep the value within an int; signs, spaces and an empty text are refused.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::atoi(text.c_str());
  return true;
}

}  // namespace

bool FindStart(const PlayScript& script, const std::string& text, int64_t* step, std::string* error) {
  const size_t colon = text.find(':');
  const std::string where = text.substr(0, colon);
  int section = -1;
  // Names are tried before places, so a pattern named "2" is chosen over the second place in the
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
  // A colon with nothing after it fails here, as ParseCount refuses empty text; without a colon
  // the row stays 0.
  if (colon != std::string::npos && !(ParseCount(text.substr(colon + 1), &row) && row < at.rows)) {
    *error = "--start " + text + ": expected a row from 0 to " + std::to_string(at.rows - 1) + " of " + at.name;
    return false;
  }
  *step = at.firstStep + row;
  return true;
}

void PlayScript::PlaceOf(int64_t step, int* section, int* row) const {
  // Finds the first section that starts after step; the one before it holds the step. With first
  // steps 0, 16 and 24, step 20 gives section 1, row 4.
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

bool SongLane::Init(const MachineLibrary& library, const PlayScript* script, const PlaySettings& settings,
                    std::string* error) {
  // Filled before the machine is made, which is handed a pointer to it.
  timing_ = TimingInfo{0, 0, script->sampleRate, script->song.SamplesPerTick(script->sampleRate)};
  machine_ = StartMachine(library, script->song, &timing_);
  if (!machine_) {
    *error = library.path + ": CreateMachine returned no machine";
    return false;
  }
  script_ = script;
  loop_ = settings.loop;
  tailLimit_ = static_cast<int64_t>(settings.tailLimitSeconds * script->sampleRate);
  step_ = std::clamp<int64_t>(settings.startStep, 0, script->StepCount());
  if (step_ < script->StepCount()) {
    // The defaults go into a copy, as the script must not change, and are filled in here so that
    // the audio thread need not allocate.
    const uint8_t* values = script->steps[static_cast<size_t>(step_)];
    firstValues_.assign(values, values + script->song.tickStride);
    script->defaults.Fill(firstValues_.data());
  }
  blockPlace_ = Place();
  return true;
}

// Each tick's samples in blocks of at most kHostBlockSize, then the tail in such blocks until the
// machine reports silence.
int SongLane::Next(float* out) {
  if (done_) return 0;
  // StartTick may enter the tail instead of starting a tick, so inTail_ is tested again below.
  if (!inTail_ && tickLeft_ == 0) StartTick();
  int n = 0;
  if (!inTail_) {
    // StartTick has moved step_ on past the step playing.
    const size_t at = static_cast<size_t>(step_ - 1);
    blockPlace_ = script_->stepStarts[at] + script_->stepSamples[at] - tickLeft_;
    // A tick of 600 samples goes out as 256, 256 and 88.
    n = std::min(tickLeft_, kHostBlockSize);
    tickLeft_ -= n;
  } else {
    blockPlace_ = script_->songSamples;
    // The last tail block is shortened to the limit: 1000 samples give three blocks of 256 and one
    // of 232.
    n = static_cast<int>(std::min<int64_t>(kHostBlockSize, tailLimit_ - tailDone_));
    tailDone_ += n;
  }
  const bool sounding = n > 0 && machine_->Render(out, n, 0);
  if (!sounding) std::fill(out, out + n, 0.0f);
  // The tail ends with the first block the machine calls silent, which is delivered as silence,
  // or at the limit, which cuts it: a limit of no samples cuts it at once.
  if (inTail_ && (n == 0 || !sounding || tailDone_ >= tailLimit_)) {
    done_ = true;
    // A silent block that also reaches the limit counts as died away, not cut.
    tailCut_ = n == 0 || sounding;
  }
  return n;
}

int64_t SongLane::Place() const {
  if (inTail_) return script_->songSamples;
  // Inside a tick step_ already names the following step; between ticks it names the one about to
  // start.
  if (tickLeft_ > 0) {
    const size_t at = static_cast<size_t>(step_ - 1);
    return script_->stepStarts[at] + script_->stepSamples[at] - tickLeft_;
  }
  return step_ < script_->StepCount() ? script_->stepStarts[static_cast<size_t>(step_)] : script_->songSamples;
}

// Moves in whole blocks, so it can stop past place: 300 in a 600-sample tick ends at 512.
void SongLane::SkipTo(int64_t place) {
  float scratch[kLaneBlockMax];
  while (!done_ && !inTail_ && Place() < place) Next(scratch);
}

void SongLane::StartTick() {
  if (step_ >= script_->StepCount() && loop_) step_ = 0;
  // Tested again after the loop's return to 0, so that a song without steps goes to the tail.
  if (step_ >= script_->StepCount()) {
    machine_->StopAll();
    inTail_ = true;
    section_ = static_cast<int>(script_->sections.size());
    row_ = 0;
    Show();
    return;
  }
  const size_t at = static_cast<size_t>(step_);
  WriteTickValues(machine_.get(), script_->song, firstTick_ ? firstValues_.data() : script_->steps[at]);
  firstTick_ = false;
  tickLeft_ = script_->stepSamples[at];
  // The section and row of the step, found from the section before (steps only move forward, or
  // jump to a section's start).
  while (section_ + 1 < static_cast<int>(script_->sections.size()) &&
         script_->sections[static_cast<size_t>(section_) + 1].firstStep <= step_) {
    ++section_;
  }
  while (section_ > 0 && script_->sections[static_cast<size_t>(section_)].firstStep > step_) --section_;
  row_ = static_cast<int>(step_ - script_->sections[static_cast<size_t>(section_)].firstStep);
  // Shown here rather than in TakeOver or Jump, so the shown position changes when the new tick
  // starts.
  Show();
  ++step_;
}

Takeover SongLane::TakeOver(const PlayScript* script, int64_t* taken) {
  // The next row of the old script, found again in the new one; from the tail, the row after the
  // old song's last, which a longer song goes on with.
  int section = section_;
  int row = row_ + 1;
  const int oldCount = static_cast<int>(script_->sections.size());
  // In the tail section_ is no real section, so the place is set just after the last row. If that
  // section grew from 16 to 20 rows, playing goes on at its row 16.
  if (inTail_ && oldCount > 0) {
    section = oldCount - 1;
    row = script_->sections.back().rows;
  }
  // Compared while script_ is still the old one; settings that did not change are not applied
  // again.
  if (script->song.tracks != script_->song.tracks) machine_->SetTrackCount(script->song.tracks);
  if (script->song.attributes != script_->song.attributes) {
    std::copy(script->song.attributes.begin(), script->song.attributes.end(), machine_->attributeValues);
    machine_->ApplyAttributes();
  }
  // The machine holds a pointer to timing_, so it sees the new tick length without another call.
  timing_.samplesPerTick = script->song.SamplesPerTick(timing_.sampleRate);
  script_ = script;
  const int count = static_cast<int>(script_->sections.size());
  int64_t step = script_->StepAt(section, row);
  Takeover how = Takeover::kSamePlace;
  if (step >= script_->StepCount() && inTail_) {
    how = Takeover::kTailPlaysOn;
  } else if (step >= script_->StepCount() && count > 0) {
    // The song now ends before the place: the same row of the nearest section, or its last.
    section = std::min(section, count - 1);
    // Wanting section 3, row 10 of a song now two sections of 8 rows gives section 1, row 7.
    row = std::min(row, script_->sections[static_cast<size_t>(section)].rows - 1);
    step = script_->StepAt(section, row);
    how = Takeover::kNearest;
  }
  if (how != Takeover::kTailPlaysOn) {
    step_ = step;
    // Kept within the new sections, as StartTick's search indexes from it.
    section_ = std::min(section, std::max(count - 1, 0));
    if (inTail_ && step_ < script_->StepCount()) LeaveTail();
  }
  *taken = inTail_ ? script_->StepCount() : step_;
  return how;
}

void SongLane::Jump(int sections) {
  if (sections == 0) return;
  const int count = static_cast<int>(script_->sections.size());
  int target = section_ + sections;
  // Counted from the current script's end, since section_ may still hold an older script's count.
  // With 4 sections, -1 gives section 3.
  if (inTail_ && sections < 0) target = count + sections;  // from the tail, back into the song
  // The second % brings negatives into range: of 4 sections, target -1 becomes 3 and 5 becomes 1.
  if (loop_ && count > 0) target = ((target % count) + count) % count;
  if (target < 0) target = 0;
  step_ = target < count ? script_->sections[static_cast<size_t>(target)].firstStep : script_->StepCount();
  // Updated at once, so a second jump before the next tick adds to the first.
  section_ = std::min(std::max(target, 0), std::max(count - 1, 0));
  if (inTail_ && step_ < script_->StepCount()) LeaveTail();
}

// Callers set step_ to a real step first. No tick samples are left in the tail, so the following
// Next starts that step, and a later tail gets the full limit again.
void SongLane::LeaveTail() {
  inTail_ = false;
  tailDone_ = 0;
}
