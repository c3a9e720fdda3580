// What a front end plays on a machine: a performance, compiled once before playing and never
// changed (a song's PlayScript, a MIDI file's MidiScript), played by a lane on a machine of its
// own, a block at a time: the ticks and events in time order, the stop at the end, the release tail.
// Rendering, drawing and playing all take their samples from a lane (conductor.h, lane_player.h),
// so that every front end gives the same audio, bit for bit.
#pragma once

#include <cstdint>
#include <memory>

#include "host/machine_interface.h"
#include "hostkit/machine_output.h"

// The host's block: Render is called for at most this many samples at a time.
constexpr int kHostBlockSize = 256;
// The longest block a lane hands out: a song's host block; a MIDI file's runs are shorter.
constexpr int kLaneBlockMax = kHostBlockSize;
static_assert(kMachineBlock <= kLaneBlockMax);

struct DestroyMachine {
  void operator()(MachineBase* machine) const { delete machine; }  // the table's Destroy
};
using MachineHandle = std::unique_ptr<MachineBase, DestroyMachine>;

// One machine playing one performance. Each kind sets itself up with Init(library, performance,
// ..., error) on the control thread; the performance must outlive the lane.
class Lane {
 public:
  virtual ~Lane() = default;

  // [any thread] no allocation, no lock, no I/O: the audio callback's, or a render's. The next
  // block into out (kLaneBlockMax floats), as the machine wrote it (±32768 full scale), a block
  // the machine calls silent as zeros; its length, 0 once the tail has ended.
  virtual int Next(float* out) = 0;
  // The block Next returned last is of the release tail, after the stop.
  virtual bool InTail() const = 0;
  // No block follows: the tail has died away or reached its limit.
  virtual bool Done() const = 0;
  // Done at the tail's limit rather than fallen silent.
  virtual bool TailCut() const = 0;
  // The block Next returned last ended a step (a song's tick, a MIDI file's run) or was of the
  // tail: where a render tells its progress.
  virtual bool StepEnded() const = 0;
  // Samples into the performance where the next block starts; Length() in the tail.
  virtual int64_t Place() const = 0;
  // The performance's samples up to its stop, the tail not counted.
  virtual int64_t Length() const = 0;
  // Machine sample to output sample: the tracker scale and the gains.
  virtual float OutputScale() const = 0;
  // [control thread] Plays silently up to place (within Length()), as a seek into a performance
  // whose state there only playing it gives.
  virtual void SkipTo(int64_t place) = 0;
};
