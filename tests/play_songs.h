// Short songs for the player's tests, and what `render` makes of them, without a sound card.
// Each row writes every value it needs, so that a song made of the rows of two others (the first
// rows of one, the rest of the other) is what playing one and then the other from that row gives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "conductor/song_performance.h"
#include "tickhost/play/midi_play.h"

// One track, tempo 480 4 (1500 samples a row at 48000 Hz): on even rows the note with the
// waveform, on odd rows note-off.
std::string TestSongText(int waveform, const std::string& note, int rows);
// Rows 0 to from - 1 of the first song, the rest of the second.
std::string SplicedSongText(int waveformA, const std::string& noteA, int waveformB, const std::string& noteB,
                            int from, int rows);
// Patterns a (4 rows) and b (6 rows), order a b.
std::string TwoPatternSongText();
// Three tracks, tempo 300 4, a tuning attribute and a glide: a song of another shape.
std::string ThreeTrackSongText();

// The song compiled for the built machine as a script at the rate; fails the test on errors.
std::unique_ptr<PlayScript> TestScript(const std::string& text, int32_t rate);
// RenderSong's samples on the output's scale, as `render` writes them into a float file, with the
// tail limit; tailCut, when given, tells whether render reports the tail cut.
std::vector<float> RenderedSamples(const std::string& text, int32_t rate, double tailSeconds = 30.0,
                                   bool* tailCut = nullptr);

// A MIDI file of two tracks, about 2.2 s: notes from key up, overlapping, a tempo change, a
// controller and a pitch bend. Other keys make other files of the same shape.
std::string TestMidiBytes(int key);
MidiFile TestMidiFile(int key);
// TestMidiFile with a tuning message at tick (after its first note; 960: where the first note
// ends): every note name 20 cents up but E, 30 cents down.
MidiFile TestRetunedMidiFile(int key, uint32_t tick = 120);
// As `play` compiles it at the rate, at the MIDI player's default gain.
std::unique_ptr<MidiScript> TestMidiScript(const MidiFile& file, int32_t rate, bool loop = false,
                                           double tailSeconds = 30.0);
std::unique_ptr<MidiScript> TestMidiScript(int key, int32_t rate, bool loop = false);
// RenderMidi's samples on the output's scale, as `render FILE.mid` writes them into a float file.
std::vector<float> RenderedMidiSamples(const MidiFile& file, int32_t rate, double tailSeconds = 30.0,
                                       bool* tailCut = nullptr);
std::vector<float> RenderedMidiSamples(int key, int32_t rate);

// Plays either engine to its end (or max samples) in callbacks of the given sizes, in turn,
// expecting every channel the same; channel 0.
template <class Engine>
std::vector<float> PlayAll(Engine& engine, const std::vector<int>& sizes, int64_t max = 1 << 22,
                           int channels = 2) {
  std::vector<float> heard;
  std::vector<float> out;
  for (size_t k = 0; !engine.Position().finished && static_cast<int64_t>(heard.size()) < max; ++k) {
    const int frames = sizes[k % sizes.size()];
    out.assign(static_cast<size_t>(frames) * channels, -1.0f);
    engine.Process(out.data(), frames, channels);
    for (int f = 0; f < frames; ++f) {
      const size_t at = static_cast<size_t>(f) * channels;
      for (int c = 1; c < channels; ++c) EXPECT_EQ(out[at + c], out[at]);
      heard.push_back(out[at]);
    }
  }
  return heard;
}

// The names of a typed test's two kinds of performance, song and MIDI file, in its tests' names.
template <class SongKind>
struct KindName {
  template <class Kind>
  static std::string GetName(int) {
    return std::is_same_v<Kind, SongKind> ? "Song" : "Midi";
  }
};
