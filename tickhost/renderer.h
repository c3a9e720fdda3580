// Plays a song on a machine as the host does and hands every rendered block to a sink.
// Calling order: CreateMachine, the timing record, Setup, the attribute values, ApplyAttributes,
// SetTrackCount; per tick the tick's values, ApplyTick and Render of the tick's samples; then
// StopAll, the release tail until the machine reports silence or the time limit, and Destroy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/song.h"
#include "hostkit/machine_library.h"

// The host's block: Render is called for at most this many samples at a time.
constexpr int kHostBlockSize = 256;

struct RenderSettings {
  int32_t sampleRate = 44100;
  double tailLimitSeconds = 30.0;  // the longest release tail rendered after StopAll
};

struct DestroyMachine {
  void operator()(MachineBase* machine) const { delete machine; }  // the table's Destroy
};
using MachineHandle = std::unique_ptr<MachineBase, DestroyMachine>;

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

// Receives count samples as the machine wrote them; false stops the render.
using SampleSink = std::function<bool(const float* samples, int count)>;
// Told after every tick and every tail block: samples rendered so far, and the song's own length.
using RenderProgress = std::function<void(int64_t done, int64_t songSamples)>;

struct RenderOutcome {
  bool ok = false;
  std::string error;        // when not ok
  int64_t songSamples = 0;  // the ticks' samples
  int64_t tailSamples = 0;  // after StopAll
  bool tailCut = false;     // the tail reached the time limit before the machine fell silent
};

// The most samples RenderSong can write: the song's ticks and the whole tail limit.
int64_t LongestRender(const Song& song, const RenderSettings& settings);

RenderOutcome RenderSong(const MachineLibrary& library, const Song& song, const RenderSettings& settings,
                         const SampleSink& sink, const RenderProgress& progress = {});
