// A song as a performance: compiled into a script of steps, each one tick's values and the samples
// until the next, grouped into sections (the order's entries) for the position, the jumps and a
// re-read text; and the lane that plays a script in the host's calling order: CreateMachine, the
// timing record, Setup, the attributes, ApplyAttributes, SetTrackCount; per tick the values,
// ApplyTick and Render of the tick's samples in host blocks; then StopAll and the release tail in
// host blocks until the machine reports silence or the time limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conductor/performance.h"
#include "formats/song.h"
#include "hostkit/machine_library.h"

struct RenderSettings {
  int32_t sampleRate = 44100;
  double tailLimitSeconds = 30.0;  // the longest release tail rendered after StopAll
};

// A host writes the defaults of every parameter into the first tick that carries no value for it,
// so that the machine starts from the description's state rather than from nothing.
struct TickDefaults {
  std::vector<uint8_t> noValue;       // per byte of a tick
  std::vector<uint8_t> defaultValue;  // per byte of a tick
  // A preset's globals stand in for the globals' defaults, and with startGlobalsWin replace the
  // first tick's values too; empty without a preset.
  std::vector<uint8_t> startGlobals;
  bool startGlobalsWin = false;
  void Fill(uint8_t* tick) const;  // no allocation
};
TickDefaults DefaultsOf(const MachineInfo& info, const Song& song);

// CreateMachine, the timing record, Setup, the song's attributes, ApplyAttributes, SetTrackCount;
// null when CreateMachine gave no machine. timing must outlive the machine.
MachineHandle StartMachine(const MachineLibrary& library, const Song& song, TimingInfo* timing);
// One tick: the values (Song::tickStride bytes) into the machine's blocks, then ApplyTick.
// [audio thread] no allocation, no lock, no I/O.
void WriteTickValues(MachineBase* machine, const Song& song, const uint8_t* values);

struct PlaySection {
  std::string name;       // shown in the position
  int64_t firstStep = 0;  // index into the script's steps
  int rows = 0;           // steps in the section
};

// The audio thread only reads a script, so a script is never changed once built; a new text
// becomes a new script.
struct PlayScript {
  std::string label;  // the input's name in messages
  int32_t sampleRate = 0;
  Song song;                          // the tick layout (tracks, columns, attributes) and the rows
  TickDefaults defaults;              // for the first tick played
  float outputScale = 0.0f;           // machine sample to output sample: the tracker scale and the gains
  std::vector<const uint8_t*> steps;  // each step's values, song.tickStride bytes, inside song
  std::vector<int32_t> stepSamples;   // each step's length in samples
  std::vector<int64_t> stepStarts;    // each step's first sample, from the song's start
  std::vector<PlaySection> sections;  // in playing order, covering every step
  int64_t songSamples = 0;            // the sum of stepSamples

  int64_t StepCount() const { return static_cast<int64_t>(steps.size()); }
  // The step that plays row of section, or StepCount() past the end; a row beyond a shortened
  // section goes on with the next one. No allocation.
  int64_t StepAt(int section, int row) const;
  // The section and row of a step; the section count past the end.
  void PlaceOf(int64_t step, int* section, int* row) const;
};

// A compiled song as a script: one section per entry of the order list, one step per row.
PlayScript ScriptFromSong(Song song, const std::string& label, const MachineInfo& info, int32_t sampleRate,
                          double gainDb);

// Where --start points: "SECTION" or "SECTION:ROW", SECTION a pattern's name (its first place in
// the order) or a place in the order counted from 1, as the status line shows it, ROW counted
// from 0 as a tracker's rows are. False with a message
// when it names nothing in the script.
bool FindStart(const PlayScript& script, const std::string& text, int64_t* step, std::string* error);

// The most samples a song's render can write: the song's ticks and the whole tail limit.
int64_t LongestRender(const Song& song, const RenderSettings& settings);

struct PlaySettings {
  bool loop = false;               // the order list again from the start at its end
  int64_t startStep = 0;           // where playing begins
  double tailLimitSeconds = 30.0;  // the longest release tail after the last row
};

// Where a script handed over took over.
enum class Takeover : int {
  kSamePlace,   // at the next row of the one before, or after its last row from the tail
  kNearest,     // the new song ends before that place: at its nearest row instead
  kTailPlaysOn  // in the tail, the new song ends before it: the tail plays on
};

class SongLane final : public Lane {
 public:
  // [control thread] Creates and sets up the machine for the script; false with a message when
  // the library gives no machine.
  bool Init(const MachineLibrary& library, const PlayScript* script, const PlaySettings& settings,
            std::string* error);

  int Next(float* out) override;
  bool InTail() const override { return inTail_; }
  bool Done() const override { return done_; }
  bool TailCut() const override { return tailCut_; }
  bool StepEnded() const override { return inTail_ || tickLeft_ == 0; }
  int64_t Place() const override;
  int64_t Length() const override { return script_->songSamples; }
  float OutputScale() const override { return script_->outputScale; }
  void SkipTo(int64_t place) override;

  // Between two ticks or in the tail, after the first tick (which must carry the defaults): where
  // a new script or a jump may take over. [audio thread] no allocation, no lock, no I/O, as Next;
  // TakeOver and Jump too.
  bool TakesOver() const { return !firstTick_ && (inTail_ || tickLeft_ == 0); }
  // Goes on with script, a song of the same machine and rate: from the next row of the one
  // before, or the nearest row where the new song ends before it; in the tail, from after the
  // old song's last row where the new one goes on. The step it goes on from (the step count in
  // the tail) into step.
  Takeover TakeOver(const PlayScript* script, int64_t* step);
  // Moves by sections (negative: back), from the tail back into the song.
  void Jump(int sections);

  const PlayScript& Script() const { return *script_; }
  // The section and row playing as shown: the script's section count once in the tail.
  int ShownSection() const { return shownSection_; }
  int ShownRow() const { return shownRow_; }
  // Where in the song the block Next returned last began; the song's length in the tail.
  int64_t BlockPlace() const { return blockPlace_; }

 private:
  void StartTick();
  void LeaveTail();
  void Show() {
    shownSection_ = section_;
    shownRow_ = row_;
  }

  TimingInfo timing_{};  // outlives the machine
  MachineHandle machine_;
  const PlayScript* script_ = nullptr;
  bool loop_ = false;
  int64_t tailLimit_ = 0;
  int64_t step_ = 0;       // the next step to start
  int32_t tickLeft_ = 0;   // samples of the current tick not yet rendered
  bool firstTick_ = true;  // the next tick carries the defaults
  bool inTail_ = false;
  bool done_ = false;
  bool tailCut_ = false;
  int64_t tailDone_ = 0;
  int section_ = 0;
  int row_ = 0;
  int shownSection_ = 0;
  int shownRow_ = 0;
  int64_t blockPlace_ = 0;
  std::vector<uint8_t> firstValues_;  // the first step played, with the defaults
};
