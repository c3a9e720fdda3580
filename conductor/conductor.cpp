/*
 * Streams a song or a MIDI file to a sink: each input becomes a script, a lane is set up on it,
 * and one shared loop pulls blocks until the lane returns none.
 */
#include "conductor/conductor.h"

RenderOutcome Render(Lane& lane, const SampleSink& sink, const RenderProgress& progress) {
  RenderOutcome outcome;
  float block[kLaneBlockMax];
  for (int n = lane.Next(block); n > 0; n = lane.Next(block)) {
    // A refused block is not counted, and error stays empty, so the sink must keep its own reason.
    if (!sink(block, n)) return outcome;
    (lane.InTail() ? outcome.tailSamples : outcome.songSamples) += n;
    if (progress && lane.StepEnded()) progress(outcome.songSamples + outcome.tailSamples, lane.Length());
  }
  outcome.tailCut = lane.TailCut();
  outcome.ok = true;
  return outcome;
}

RenderOutcome RenderSong(const MachineLibrary& library, const Song& song, const RenderSettings& settings,
                         const SampleSink& sink, const RenderProgress& progress) {
  // The render writes the machine's samples; the output's scale is the writer's.
  const PlayScript script = ScriptFromSong(song, "", *library.info, settings.sampleRate, 0.0);
  // Declared after the script whose address Init takes, so the lane is destroyed first.
  SongLane lane;
  RenderOutcome outcome;
  if (!lane.Init(library, &script, PlaySettings{false, 0, settings.tailLimitSeconds}, &outcome.error))
    return outcome;
  return Render(lane, sink, progress);
}

RenderOutcome RenderMidi(const MachineLibrary& library, const MidiFile& file, const MidiRenderSettings& settings,
                         const SampleSink& sink, const RenderProgress& progress) {
  const MidiScript script = ScriptFromMidi(file, settings, "", 0.0, false);
  MidiLane lane;
  RenderOutcome outcome;
  // A failed setup returns before the sink is called, with both sample counts still zero.
  if (!lane.Init(library, &script, &outcome.error)) return outcome;
  return Render(lane, sink, progress);
}
