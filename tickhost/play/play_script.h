// What `tickhost play` plays: an input compiled before playing into steps, each one tick's values
// and the samples until the next, grouped into sections (a song's order entries) for the position
// display, the jumps and a re-read text. Any input that becomes ticks can be a source: a song now,
// and the same shape serves a MIDI file. The audio callback only reads a script, so a script is
// never changed once built; a new text becomes a new script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/song.h"
#include "hostkit/machine_library.h"
#include "tickhost/renderer.h"

struct PlaySection {
  std::string name;       // shown in the position
  int64_t firstStep = 0;  // index into the script's steps
  int rows = 0;           // steps in the section
};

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
