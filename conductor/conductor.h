// Drives a machine through a performance from its start to the end of its tail and hands every
// block to a sink: `render`, `render --plot` and `plot` call it, with the lane of their input, so
// that what they write is, sample for sample, what `play` plays from the same lane.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "conductor/midi_performance.h"
#include "conductor/performance.h"
#include "conductor/song_performance.h"
#include "formats/midi_file.h"
#include "formats/song.h"
#include "hostkit/machine_library.h"

// Receives count samples as the machine wrote them; false stops the render.
using SampleSink = std::function<bool(const float* samples, int count)>;
// Told after every step (a song's tick, a MIDI file's run) and every tail block: samples rendered
// so far, and the performance's own length.
using RenderProgress = std::function<void(int64_t done, int64_t songSamples)>;

struct RenderOutcome {
  bool ok = false;
  std::string error;        // when not ok
  int64_t songSamples = 0;  // before the stop
  int64_t tailSamples = 0;  // after it
  bool tailCut = false;     // the tail reached the time limit before the machine fell silent
};

// Every block of a lane set up and not yet played, into sink; not ok when the sink refused one.
RenderOutcome Render(Lane& lane, const SampleSink& sink, const RenderProgress& progress = {});

// A song's and a MIDI file's lane, set up and rendered.
RenderOutcome RenderSong(const MachineLibrary& library, const Song& song, const RenderSettings& settings,
                         const SampleSink& sink, const RenderProgress& progress = {});
RenderOutcome RenderMidi(const MachineLibrary& library, const MidiFile& file, const MidiRenderSettings& settings,
                         const SampleSink& sink, const RenderProgress& progress = {});
