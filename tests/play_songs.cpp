/*
 * Builds small songs and MIDI files in memory and turns them into scripts for a play engine or
 * into the samples of an offline render. Songs begin as text and pass through the song compiler;
 * MIDI files begin as bytes and pass through the MIDI reader. A compile, read or render error is
 * recorded as a non-fatal test failure, so the caller still gets a value back and its test runs
 * on.
 */
#include "tests/play_songs.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "conductor/conductor.h"
#include "hostkit/machine_output.h"
#include "hostkit/tuning_message.h"
#include "tests/hosted_machine.h"
#include "tests/midi_bytes.h"

namespace {

constexpr const char* kHeader = "tickhost-song 1\ntempo 480 4\ntracks 1\n";

// Even rows play the note and odd rows release it. With a three-character note the line takes 40
// characters; a text too long for the buffer would be cut and lose the newline that ends the row.
std::string RowText(int waveform, const std::string& note, int row) {
  char line[96];
  std::snprintf(line, sizeof(line), "%02X .. .. .. 00 20 08 | %s 60 .. ... ..\n", waveform,
                row % 2 == 0 ? note.c_str() : "off");
  return line;
}

Song Compiled(const std::string& text) {
  CompiledSong compiled = CompileSong(text, LayoutOf(*BuiltMachineLibrary().info));
  for (const SongError& error : compiled.errors) ADD_FAILURE() << FormatSongError("test song", error);
  return compiled.song;
}

}  // namespace

std::string TestSongText(int waveform, const std::string& note, int rows) {
  return SplicedSongText(waveform, note, waveform, note, rows, rows);
}

// Rows below from use the A pair, the others the B pair. The row number runs on across the splice,
// so with from 3 row 3 is still an "off" row, and noteB first sounds on row 4. With from equal to
// rows, B is never used.
std::string SplicedSongText(int waveformA, const std::string& noteA, int waveformB, const std::string& noteB,
                            int from, int rows) {
  std::string text = std::string(kHeader) + "pattern p\n";
  for (int row = 0; row < rows; ++row) {
    text += row < from ? RowText(waveformA, noteA, row) : RowText(waveformB, noteB, row);
  }
  return text + "order p\n";
}

std::string TwoPatternSongText() {
  std::string text = std::string(kHeader) + "pattern a\n";
  for (int row = 0; row < 4; ++row) text += RowText(0x10, "A-4", row);
  text += "pattern b\n";
  for (int row = 0; row < 6; ++row) text += RowText(0x20, "E-5", row);
  return text + "order a b\n";
}

// Writes its own header because tempo and track count differ from kHeader. The middle track gets
// no "off": its C-5 is followed by the next C-5 two rows later.
std::string ThreeTrackSongText() {
  std::string text = "tickhost-song 1\ntempo 300 4\ntracks 3\nattribute 9 12050\npattern t\n";
  for (int row = 0; row < 8; ++row) {
    text += row % 2 == 0 ? "40 .. .. .. 00 20 08 | A-4 60 .. ... .. | C-5 .. 20 ... .. | E-5 .. .. G-5 40\n"
                         : ".. .. .. .. .. .. .. | off .. .. ... .. | ... .. .. ... .. | off .. .. ... ..\n";
  }
  return text + "order t t\n";
}

std::unique_ptr<PlayScript> TestScript(const std::string& text, int32_t rate) {
  return std::make_unique<PlayScript>(
      ScriptFromSong(Compiled(text), "test", *BuiltMachineLibrary().info, rate, 0.0));
}

std::vector<float> RenderedSamples(const std::string& text, int32_t rate, double tailSeconds, bool* tailCut) {
  const Song song = Compiled(text);
  // The gain is applied here, sample by sample, as the blocks arrive.
  const float scale = OutputScale(song.gainDb);
  std::vector<float> samples;
  RenderSettings settings;
  settings.sampleRate = rate;
  settings.tailLimitSeconds = tailSeconds;
  const RenderOutcome outcome =
      RenderSong(BuiltMachineLibrary(), song, settings, [&](const float* block, int count) {
        for (int k = 0; k < count; ++k) samples.push_back(block[k] * scale);
        return true;
      });
  EXPECT_TRUE(outcome.ok) << outcome.error;
  if (tailCut != nullptr) *tailCut = outcome.tailCut;
  return samples;
}

namespace {

// Times are deltas. At 480 ticks a quarter, 960 ticks at 500000 microseconds last 1 s and the next
// 1440 at 400000 last 1.2 s, so the track ends at tick 2400, as NoteTrack does.
const Bytes kTempoTrack = Track({Tempo(0, 500000), Tempo(960, 400000), EndOfTrack(1440)});

// The deltas put the notes on at ticks 0, 240 and 1200 and off at 960, 1920 and 1920. The key must
// not exceed 120, or key + 7 leaves the 7-bit data range.
Bytes NoteTrack(int key) {
  const auto k = [key](int step) { return static_cast<uint8_t>(key + step); };
  // The bend's low byte comes first: 0x47 * 128 + 0x68 = 9192, which is 1000 above the centre of
  // 8192.
  return Track({Event(0, {0x90, k(0), 100}), Event(240, {0x90, k(4), 80}), Event(240, {0xB0, 74, 40}),
                Event(240, {0xE0, 0x68, 0x47}), Event(240, {0x80, k(0), 0}), Event(240, {0x90, k(7), 110}),
                Event(720, {0x80, k(4), 0}), Event(0, {0x80, k(7), 0}), EndOfTrack(480)});
}

MidiFile FileFromBytes(const std::string& bytes) {
  MidiFile file;
  MidiFileError error;
  EXPECT_TRUE(ReadMidiFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &file, &error))
      << error.message;
  return file;
}

}  // namespace

std::string TestMidiBytes(int key) { return AsText(MidiBytes(1, 480, {kTempoTrack, NoteTrack(key)})); }

MidiFile TestMidiFile(int key) { return FileFromBytes(TestMidiBytes(key)); }

MidiFile TestRetunedMidiFile(int key, uint32_t tick) {
  TuningOffsets offsets{};
  for (int16_t& tenths : offsets.tenths) tenths = 200;
  offsets.tenths[4] = -300;
  uint8_t message[kTuningMessage2Size];
  const uint32_t size = WriteTuningMessage(offsets, false, true, message);
  // F0, the length, then the bytes after F0 up to F7.
  Bytes tuning = Event(tick, {0xF0, static_cast<uint8_t>(size - 1)});
  tuning.insert(tuning.end(), message + 1, message + size);
  return FileFromBytes(AsText(MidiBytes(1, 480, {kTempoTrack, NoteTrack(key), Track({tuning, EndOfTrack()})})));
}

namespace {

// Scripts and offline renders both take their settings from here, so they start from the same
// player defaults.
MidiRenderSettings TestMidiSettings(int32_t rate, double tailSeconds = 30.0) {
  MidiRenderSettings settings;
  settings.sampleRate = rate;
  settings.tailLimitSeconds = tailSeconds;
  settings.player = MidiPlayer::DefaultSettings(*BuiltMachineLibrary().info);
  return settings;
}

}  // namespace

std::unique_ptr<MidiScript> TestMidiScript(const MidiFile& file, int32_t rate, bool loop, double tailSeconds) {
  return std::make_unique<MidiScript>(
      ScriptFromMidi(file, TestMidiSettings(rate, tailSeconds), "test.mid", MidiPlayer::kDefaultGainDb, loop));
}

std::unique_ptr<MidiScript> TestMidiScript(int key, int32_t rate, bool loop) {
  return TestMidiScript(TestMidiFile(key), rate, loop);
}

std::vector<float> RenderedMidiSamples(const MidiFile& file, int32_t rate, double tailSeconds, bool* tailCut) {
  const float scale = OutputScale(MidiPlayer::kDefaultGainDb);
  std::vector<float> samples;
  const RenderOutcome outcome =
      RenderMidi(BuiltMachineLibrary(), file, TestMidiSettings(rate, tailSeconds), [&](const float* block, int n) {
        for (int k = 0; k < n; ++k) samples.push_back(block[k] * scale);
        return true;
      });
  EXPECT_TRUE(outcome.ok) << outcome.error;
  if (tailCut != nullptr) *tailCut = outcome.tailCut;
  return samples;
}

std::vector<float> RenderedMidiSamples(int key, int32_t rate) {
  return RenderedMidiSamples(TestMidiFile(key), rate);
}
