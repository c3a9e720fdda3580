// Dense passages (tests/dense_passages.h) in `render FILE.mid` and `play FILE.mid`, which share the
// plug-in's MIDI player: the lag stays within two machine blocks, the sound stops within one
// release of the last note-off or panic, a note after the passage starts on its frame, and play
// hears what render writes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/dense_passages.h"
#include "tests/hosted_machine.h"
#include "tests/midi_bytes.h"
#include "tests/play_songs.h"

namespace {

constexpr int64_t kBlock = 32;  // a voice ends at the end of a machine block: one more at most
constexpr int64_t kProbeAfter = 3 * kBlock;
constexpr uint16_t kTicksPerQuarter = 24000;  // at the default 120 bpm, 48000 ticks a second
constexpr double kTicksPerSecond = 48000.0;

uint64_t TickOf(int64_t frame, int32_t rate) {
  return static_cast<uint64_t>(std::llround(static_cast<double>(frame) * kTicksPerSecond / rate));
}

// The messages at their frames (rounded to the file's ticks), one track ending at endFrame.
MidiFile FileOf(const std::vector<DenseMessage>& messages, int64_t endFrame, int32_t rate) {
  Bytes body;
  uint64_t tick = 0;
  for (const DenseMessage& m : messages) {
    const uint64_t at = TickOf(m.frame, rate);
    const Bytes e = Event(static_cast<uint32_t>(at - tick), {m.bytes[0], m.bytes[1], m.bytes[2]});
    body.insert(body.end(), e.begin(), e.end());
    tick = at;
  }
  const Bytes end = EndOfTrack(static_cast<uint32_t>(TickOf(endFrame, rate) - tick));
  body.insert(body.end(), end.begin(), end.end());
  Bytes track{'M', 'T', 'r', 'k'};
  Append(track, static_cast<uint32_t>(body.size()), 4);
  track.insert(track.end(), body.begin(), body.end());
  const Bytes bytes = MidiBytes(0, kTicksPerQuarter, {track});
  MidiFile file;
  MidiFileError error;
  EXPECT_TRUE(ReadMidiFile(bytes.data(), bytes.size(), &file, &error)) << error.message;
  return file;
}

int64_t FrameOf(const MidiFile& file, int64_t frame, int32_t rate) {
  return file.Frame(TickOf(frame, rate), rate);
}

// Frames from the note-offs to the end of the sound for every voice at full level, released
// together: the longest release (the output filters' tail grows with the level they carry).
int64_t ReleaseFrames(int32_t rate) {
  constexpr int64_t kOff = 4096;  // well past the attack at every rate
  DensePassage chord;
  for (int k = 0; k < 16; ++k) AddMessage(chord, 0, 0x90, static_cast<uint8_t>(36 + 3 * k), 127);
  for (int k = 0; k < 16; ++k) AddMessage(chord, kOff, 0x80, static_cast<uint8_t>(36 + 3 * k), 0);
  const MidiFile file = FileOf(chord.messages, 1 << 17, rate);
  return static_cast<int64_t>(SoundEndIn(RenderedMidiSamples(file, rate))) - FrameOf(file, kOff, rate);
}

TEST(MidiDensity, RenderAndPlayKeepEveryEventWithinTwoBlocksAndStopWithinARelease) {
  for (int32_t rate : {8000, 44100, 48000}) {
    const int64_t release = ReleaseFrames(rate);
    ASSERT_GT(release, 0);
    for (const DensePassage& p : DensePassages(rate)) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << p.name);
      const int64_t probe = p.last + kProbeAfter;
      // The file ends (and its stop releases every voice) well after the sound must have stopped.
      const int64_t end = p.lastEnding + kLongestLag + release + kBlock + 4096;
      const MidiFile without = FileOf(p.messages, end, rate);
      const std::vector<float> rendered = RenderedMidiSamples(without, rate);
      const int64_t stopBy = FrameOf(without, p.lastEnding, rate) + kLongestLag + release + kBlock;
      EXPECT_LE(static_cast<int64_t>(SoundEndIn(rendered)), stopBy);

      std::vector<DenseMessage> messages = p.messages;
      messages.push_back({probe, {0x90, 72, 100}});
      const MidiFile with = FileOf(messages, end, rate);
      // The machine's first sample of a note is 0 (its attack starts there); the next one sounds.
      EXPECT_EQ(FirstDifference(RenderedMidiSamples(with, rate), rendered), FrameOf(with, probe, rate) + 1);

      MidiPlayEngine engine;
      std::string error;
      ASSERT_TRUE(engine.Init(BuiltMachineLibrary(), TestMidiScript(without, rate), 0, &error)) << error;
      engine.Start();
      std::vector<float> heard = PlayAll(engine, {256});
      ASSERT_GE(heard.size(), rendered.size());
      heard.resize(rendered.size());
      EXPECT_EQ(FirstDifference(heard, rendered), -1);
    }
  }
}

}  // namespace
