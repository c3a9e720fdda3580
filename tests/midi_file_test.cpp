// The Standard MIDI File reader, on files built from bytes here.
#include "formats/midi_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/midi_bytes.h"

namespace {

// Feeds small Standard MIDI Files, built in memory, to ReadMidiFile and checks the merged events,
// tuning messages, times, warnings and faults that come out. Accepted input goes through Read,
// which records a test failure with the reader's own message but still returns the file, so a
// wrongly refused input also upsets the checks after it. Refused input goes through Fault, which
// hands back the error for its offset and message to be compared. Expected offsets count from the
// start of the file: the header takes 14 bytes and a chunk header 8, so the first track's first
// event begins at byte 22.
MidiFile Read(const Bytes& bytes) {
  MidiFile file;
  MidiFileError error;
  EXPECT_TRUE(ReadMidiFile(bytes.data(), bytes.size(), &file, &error)) << error.message;
  return file;
}

// Expects a refusal and keeps only the error; whatever the reader put into the file before it gave
// up is dropped. If the input is accepted after all, the failure is recorded here and the caller's
// checks on offset and message still run.
MidiFileError Fault(const Bytes& bytes) {
  MidiFile file;
  MidiFileError error;
  EXPECT_FALSE(ReadMidiFile(bytes.data(), bytes.size(), &file, &error));
  return error;
}

// Format 0, running status, a note-on of velocity 0 (kept as written: the player makes it a note-off).
const Bytes kFormat0 = MidiBytes(0, 480,
                                 {Track({Event(0, {0x90, 60, 100}), Event(240, {62, 90}), Event(240, {60, 0}),
                                         Event(0, {0x80, 62, 0}), EndOfTrack(480)})});

TEST(MidiFileReader, KeepsTuningMessagesApartAndSkipsOtherSystemExclusive) {
  // A tuning message (F0, then its length and bytes up to F7) in the second track, a vendor's
  // message and a continuation packet in the first, between notes with running status.
  const Bytes tuning = {0x7F, 0x7F, 0x08, 0x08, 0x03, 0x7F, 0x7F, 64, 64, 64,
                        64,   74,   64,   64,   64,   64,   64,   64, 64, 0xF7};
  // The length is written as a single byte, which holds only while the message stays below 128
  // bytes; here it is 20. Event takes a braced list, so the message's own bytes are appended
  // afterwards.
  Bytes event = Event(96, {0xF0, static_cast<uint8_t>(tuning.size())});
  event.insert(event.end(), tuning.begin(), tuning.end());
  const MidiFile file =
      Read(MidiBytes(1, 96,
                     {Track({Event(0, {0x90, 60, 100}), Event(10, {0xF0, 3, 0x41, 0x10, 0xF7}),
                             Event(10, {0xF7, 1, 0xF7}), Event(10, {0x90, 62, 90}), EndOfTrack()}),
                      Track({event, EndOfTrack()})}));
  // Only the two note-ons count as events, at ticks 0 and 30. The vendor's message and the
  // continuation packet leave nothing here, yet their delta times still move the clock.
  ASSERT_EQ(file.events.size(), 2u);
  ASSERT_EQ(file.tunings.size(), 1u);
  EXPECT_EQ(file.tunings[0].tick, 96u);
  // Tracks are numbered from 0, so the second chunk is track 1.
  EXPECT_EQ(file.tunings[0].track, 1);
  // The stored message starts with F0 and runs through F7 but leaves out the length byte that
  // stood between F0 and the data in the file: 21 bytes in all.
  Bytes whole = {0xF0};
  whole.insert(whole.end(), tuning.begin(), tuning.end());
  EXPECT_EQ(file.tunings[0].bytes, whole);
}

TEST(MidiFileReader, ReadsFormat0WithRunningStatus) {
  const MidiFile file = Read(kFormat0);
  EXPECT_EQ(file.format, 0);
  EXPECT_EQ(file.ticksPerQuarter, 480);
  // Stops the test on a wrong count, since the loop below indexes four events.
  ASSERT_EQ(file.events.size(), 4u);
  // The second and third events were written without a status byte; the reader is expected to fill
  // in the running 0x90, so that an event can be understood without the one before it.
  const uint8_t expected[4][3] = {{0x90, 60, 100}, {0x90, 62, 90}, {0x90, 60, 0}, {0x80, 62, 0}};
  // Sums of the delta times 0, 240, 240 and 0. The last two events share tick 480 and must stay in
  // file order.
  const uint64_t ticks[4] = {0, 240, 480, 480};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(file.events[k].tick, ticks[k]);
    EXPECT_EQ(file.events[k].bytes[0], expected[k][0]);
    EXPECT_EQ(file.events[k].bytes[1], expected[k][1]);
    EXPECT_EQ(file.events[k].bytes[2], expected[k][2]);
  }
  // The end comes from End of Track, 480 ticks after the last event, and not from that event. At
  // 480 ticks per quarter note, 960 ticks are two quarters of 0.5 s.
  EXPECT_EQ(file.endTick, 960u);
  EXPECT_DOUBLE_EQ(file.Seconds(960), 1.0);  // 120 beats per minute without a tempo
}

TEST(MidiFileReader, MergesTheTracksOfFormat1InTimeOrder) {
  const Bytes bytes = MidiBytes(1, 96,
                                {Track({Tempo(0, 1000000), EndOfTrack()}),
                                 Track({Event(10, {0x91, 40, 1}), Event(20, {0x81, 40, 0}), EndOfTrack()}),
                                 Track({Event(5, {0xC2, 7}), Event(10, {0x92, 50, 2}), EndOfTrack()})});
  const MidiFile file = Read(bytes);
  EXPECT_EQ(file.trackCount, 3);
  ASSERT_EQ(file.events.size(), 4u);
  // Delta times add up within their own track: 10 and 10 + 20 = 30 in the second, 5 and 5 + 10 =
  // 15 in the third. Merging by tick makes the two tracks alternate.
  const uint64_t ticks[] = {5, 10, 15, 30};
  // Channels are the low four bits of the status byte, counted from 0: 0xC2 gives 2 and 0x91 gives
  // 1.
  const int channels[] = {2, 1, 2, 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(file.events[k].tick, ticks[k]);
    EXPECT_EQ(file.events[k].Channel(), channels[k]);
  }
  EXPECT_EQ(file.events[0].size, 2);  // program change: one data byte
  // The tempo stands in the first track, which has no notes, and governs the whole file: 96 ticks
  // are one quarter of 1,000,000 microseconds.
  EXPECT_DOUBLE_EQ(file.Seconds(96), 1.0);
}

TEST(MidiFileReader, FollowsEveryTempoChange) {
  // 480 ticks per quarter; a quarter of 0.5 s, then 0.25 s from tick 960, then 1 s from tick 1440.
  const Bytes bytes = MidiBytes(0, 480,
                                {Track({Tempo(0, 500000), Tempo(960, 250000), Tempo(480, 1000000),
                                        Event(480, {0x90, 60, 1}), EndOfTrack()})});
  const MidiFile file = Read(bytes);
  ASSERT_EQ(file.tempos.size(), 3u);
  // Each stretch is timed at its own tempo and added to those before: 2 quarters of 0.5 s make
  // 1.0, one of 0.25 s makes 1.25, one of 1 s makes 2.25. Using the latest tempo for the whole
  // span would give 4 s at tick 1920.
  EXPECT_DOUBLE_EQ(file.Seconds(960), 1.0);
  EXPECT_DOUBLE_EQ(file.Seconds(1440), 1.25);
  EXPECT_DOUBLE_EQ(file.Seconds(1920), 2.25);
  // 2.25 s at 44100 frames per second are 99225 frames.
  EXPECT_EQ(file.Frame(1920, 44100), 99225);
}

TEST(MidiFileReader, TakesSmpteTime) {
  // 25 frames per second, 40 ticks per frame: a tick is a millisecond, whatever the tempo says.
  const Bytes bytes = MidiBytes(0, 0xE728, {Track({Tempo(0, 1000000), Event(1500, {0x90, 60, 1}), EndOfTrack()})});
  const MidiFile file = Read(bytes);
  EXPECT_TRUE(file.smpte);
  // 25 x 40 = 1000 ticks per second, so 1500 ticks last 1.5 s, which is 72000 frames at 48000 per
  // second.
  EXPECT_DOUBLE_EQ(file.Seconds(1500), 1.5);
  EXPECT_EQ(file.Frame(1500, 48000), 72000);
}

TEST(MidiFileReader, SkipsSystemExclusiveAndOtherMetaEvents) {
  const Bytes bytes =
      MidiBytes(0, 96,
                {Track({Event(0, {0xF0, 0x03, 0x7E, 0x7F, 0xF7}), Event(0, {0xFF, 0x03, 0x01, 'x'}),
                        Event(1, {0x90, 60, 1}), EndOfTrack()})});
  const MidiFile file = Read(bytes);
  ASSERT_EQ(file.events.size(), 1u);
  // The note's delta of 1 counts from the skipped messages, both at tick 0.
  EXPECT_EQ(file.events[0].tick, 1u);
}

// 0x0FFFFFFF is the largest delta time that four bytes of seven bits can hold. Two in a row check
// that ticks add up beyond that limit.
TEST(MidiFileReader, ReadsAHugeDeltaTime) {
  const Bytes bytes = MidiBytes(0, 96, {Track({Event(0x0FFFFFFF, {0x90, 60, 1}), EndOfTrack(0x0FFFFFFF)})});
  const MidiFile file = Read(bytes);
  EXPECT_EQ(file.events[0].tick, 0x0FFFFFFFu);
  EXPECT_EQ(file.endTick, 2u * 0x0FFFFFFFu);
  // 96 ticks per quarter at two quarters per second make 192 ticks per second, so the file lasts
  // about 2.8 million seconds; the tolerance allows for rounding at that size.
  EXPECT_NEAR(file.Seconds(file.endTick), 2.0 * 0x0FFFFFFF / 192.0, 1e-3);
}

// Each event as its tick, track and bytes, for comparing files.
std::vector<std::vector<uint64_t>> Messages(const MidiFile& file) {
  std::vector<std::vector<uint64_t>> messages;
  for (const MidiFileEvent& e : file.events) {
    messages.push_back({e.tick, static_cast<uint64_t>(e.track)});
    // Copies only the bytes the event uses, so a two-byte message such as a program change is not
    // compared on what lies behind it.
    messages.back().insert(messages.back().end(), e.bytes, e.bytes + e.size);
  }
  return messages;
}

// A tolerated departure must read exactly like its strictly written twin, apart from the warnings.
// Repeats of one kind share a warning that gives the first place and counts the others: in the
// second case the bare data bytes 10 and 11 yield one warning, at the 10.
TEST(MidiFileReader, ReadsWhatOtherPlayersTakeWithOneWarningEach) {
  const Bytes text = Event(0, {0xFF, 0x01, 0x01, 'x'});
  const Bytes sysex = Event(0, {0xF0, 0x03, 0x41, 0x10, 0xF7});
  const struct {
    const char* what;
    Bytes file;
    Bytes same;  // the file as the standard writes it
    // Runs parallel to the warnings, one offset for each. In the first case the note takes bytes
    // 22 to 25, the text event 26 to 30 and the delta time 31, so the bare data byte is at 32.
    std::vector<size_t> offsets;
    std::vector<std::string> warnings;
  } cases[] = {
      {"running status carried across a meta event",
       MidiBytes(0, 96, {Track({Event(0, {0x90, 60, 100}), text, Event(10, {62, 90}), EndOfTrack()})}),
       MidiBytes(0, 96, {Track({Event(0, {0x90, 60, 100}), text, Event(10, {0x90, 62, 90}), EndOfTrack()})}),
       {32},
       {"a data byte after a meta event, which ends running status; assumed the running status 0x90 goes on"}},
      {"running status carried across a system exclusive message, twice",
       MidiBytes(0, 96,
                 {Track({Event(0, {0xB1, 7, 100}), sysex, Event(10, {10, 30}), sysex, Event(0, {11, 20}),
                         EndOfTrack()})}),
       MidiBytes(0, 96,
                 {Track({Event(0, {0xB1, 7, 100}), sysex, Event(10, {0xB1, 10, 30}), sysex,
                         Event(0, {0xB1, 11, 20}), EndOfTrack()})}),
       {33},
       {"a data byte after a system exclusive message, which ends running status; assumed the running status "
        "0xB1 goes on (and at 1 more place)"}},
      {"a format 0 file of two tracks, and running status carried in the second",
       MidiBytes(
           0, 96,
           {Track({Tempo(0, 250000), Event(5, {0x90, 60, 100}), EndOfTrack(20)}),
            Track({Event(0, {0x91, 40, 1}), text, Event(10, {41, 2}), text, Event(0, {42, 3}), EndOfTrack()})}),
       MidiBytes(1, 96,
                 {Track({Tempo(0, 250000), Event(5, {0x90, 60, 100}), EndOfTrack(20)}),
                  Track({Event(0, {0x91, 40, 1}), text, Event(10, {0x91, 41, 2}), text, Event(0, {0x91, 42, 3}),
                         EndOfTrack()})}),
       {10, 55},
       {"a format 0 file of 2 tracks, where the format holds one; assumed they play together, as in format 1",
        "a data byte after a meta event, which ends running status; assumed the running status 0x91 goes on (and "
        "at 1 more place)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MidiFile file = Read(c.file);
    const MidiFile same = Read(c.same);
    EXPECT_EQ(Messages(file), Messages(same));
    EXPECT_EQ(file.tempos.size(), same.tempos.size());
    EXPECT_EQ(file.endTick, same.endTick);
    // The twin must be free of warnings, or it would be no measure of the standard form.
    EXPECT_TRUE(same.warnings.empty());
    ASSERT_EQ(file.warnings.size(), c.warnings.size());
    for (size_t k = 0; k < c.warnings.size(); ++k) {
      EXPECT_EQ(file.warnings[k].offset, c.offsets[k]);
      EXPECT_EQ(file.warnings[k].message, c.warnings[k]);
    }
  }
  EXPECT_EQ(FormatMidiWarning("x.mid", {10, "m"}), "x.mid: warning: byte 10: m");
}

// Bytes after End of Track within its chunk (padding, or what a writer left) are not events.
TEST(MidiFileReader, ReadsNothingAfterEndOfTrackInItsChunk) {
  // The same note at tick 0 opens both tracks, so the order of the two events below shows that a
  // tie goes to the lower track.
  const Bytes note = Event(0, {0x90, 60, 100});
  const MidiFile file = Read(MidiBytes(1, 96,
                                       {Track({note, EndOfTrack(10), Event(500, {0x91, 61, 1}), Bytes{0, 0, 0}}),
                                        Track({note, EndOfTrack(20), Bytes{0, 0}})}));
  ASSERT_EQ(file.events.size(), 2u);
  EXPECT_EQ(file.events[0].track, 0);
  EXPECT_EQ(file.events[1].track, 1);
  // The later of the two End of Track events, at ticks 10 and 20, sets the end. Had the leftover
  // event in the first track been read, its delta of 500 would have moved the end to 510.
  EXPECT_EQ(file.endTick, 20u);
  EXPECT_TRUE(file.warnings.empty());
}

TEST(MidiFileReader, NamesTheByteOfEachFault) {
  struct FaultCase {
    Bytes bytes;
    // Points at the byte that cannot be accepted, or at the start of the field or item at fault:
    // 12 for the division in the header, 22 for an overlong delta time, 23 for the status byte of
    // a tempo event after its one-byte delta.
    size_t offset;
    const char* message;
  };
  const FaultCase cases[] = {
      {MidiBytes(2, 96, {Track({EndOfTrack()})}), 8,
       "format 2 (independent sequences) is not played; tickhost plays formats 0 and 1"},
      {MidiBytes(0, 96, {Track({Event(0, {60, 1}), EndOfTrack()})}), 23,
       "expected a status byte, found the data byte 0x3C with no running status"},
      {MidiBytes(0, 96, {Track({Event(0, {0x90, 0x90, 1})})}), 24,
       "expected a data byte (below 0x80), found 0x90"},
      {MidiBytes(0, 96, {Track({Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}})}), 22,
       "a delta time is longer than 4 bytes"},
      {MidiBytes(0, 0, {Track({EndOfTrack()})}), 12, "expected at least 1 tick per quarter note, found 0"},
      {MidiBytes(0, 96, {Track({Tempo(0, 0)})}), 23, "a tempo of 0 microseconds per quarter note"},
      {Bytes{'R', 'I', 'F', 'F'}, 0, "expected a Standard MIDI File, which begins with \"MThd\""},
      // A meta event longer than its chunk: the chunk's length or the event's is wrong, and which
      // cannot be told, even with bytes enough after it.
      {MidiBytes(1, 96,
                 {Track({Event(0, {0x90, 60, 1}), Event(0, {0xFF, 0x01, 0x05, 'a'})}), Track({EndOfTrack()})}),
       30, "the track chunk ends inside a meta event"},
      // Running status goes on across a whole event only: an escape or a message in packets may send
      // a status of its own, and a track starts without one.
      {MidiBytes(0, 96, {Track({Event(0, {0x90, 60, 1}), Event(0, {0xF7, 0x01, 0x80}), Event(0, {61, 1})})}), 31,
       "expected a status byte, found the data byte 0x3D with no running status"},
      {MidiBytes(0, 96, {Track({Event(0, {0x90, 60, 1}), Event(0, {0xF0, 0x01, 0x41}), Event(0, {61, 1})})}), 31,
       "expected a status byte, found the data byte 0x3D with no running status"},
      {MidiBytes(1, 96, {Track({Event(0, {0x90, 60, 1}), EndOfTrack()}), Track({Event(0, {61, 1})})}), 39,
       "expected a status byte, found the data byte 0x3D with no running status"},
      {MidiBytes(0, 96, {}), 10, "expected 1 track in a format 0 file, found 0"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.message);
    const MidiFileError error = Fault(c.bytes);
    EXPECT_EQ(error.offset, c.offset);
    EXPECT_EQ(error.message, c.message);
  }
  EXPECT_EQ(FormatMidiError("x.mid", {8, "m"}), "x.mid: byte 8: m");
}

TEST(MidiFileReader, RefusesAFileCutAtAnyByte) {
  const Bytes whole = MidiBytes(1, 96,
                                {Track({Tempo(0, 400000), Event(0, {0xF0, 0x01, 0xF7}), EndOfTrack()}),
                                 Track({Event(0, {0x90, 60, 1}), Event(0x200, {61, 2}), EndOfTrack(1)})});
  // Takes each proper beginning of the 57 bytes, the empty one included. The delta of 0x200 needs
  // two bytes, so one cut falls inside a number; the cut at 37 falls between the chunks, where
  // only the header's count of two tracks tells that something is lacking.
  for (size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    const MidiFileError error = Fault(cut);
    // Equality is allowed, because a fault may lie at the position just past the last byte
    // present.
    EXPECT_LE(error.offset, size);
    EXPECT_FALSE(error.message.empty());
  }
}

// A chunk longer than the rest of the file: the fault is named at the chunk's start, with its length
// and what remains, wherever in it the file was cut; the header too.
TEST(MidiFileReader, NamesTheChunkAFileEndsIn) {
  const Bytes first = Track({Tempo(0, 400000), Event(0, {0x90, 60, 1}), EndOfTrack()});
  const Bytes second = Track({Event(0, {0x90, 60, 1}), Event(0x200, {61, 2}), EndOfTrack(1)});
  const Bytes whole = MidiBytes(1, 96, {first, second});
  constexpr size_t kChunkHeader = 8;  // "MTrk" and the length
  // The second chunk starts at 14 + 23 = 37.
  const size_t starts[] = {14, 14 + first.size()};
  for (size_t start : starts) {
    const size_t length = (start == starts[0] ? first : second).size() - kChunkHeader;
    // Begins once the chunk's 8-byte header is complete, since its length cannot be reported
    // before, and stops one byte short of the whole chunk. For the first chunk, 15 bytes long,
    // sizes run from 22 to 36; size 30 must report 8 bytes remaining.
    for (size_t size = start + kChunkHeader; size < start + kChunkHeader + length; ++size) {
      SCOPED_TRACE(size);
      const MidiFileError error = Fault(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
      EXPECT_EQ(error.offset, start);
      EXPECT_EQ(error.message, "the file ends inside a chunk of " + std::to_string(length) + " bytes (" +
                                   std::to_string(size - start - kChunkHeader) + " remain)");
    }
  }
  Bytes longHeader = whole;
  longHeader[7] = 7;  // a header of 7 bytes, its last one the first track's "M"
  for (const Bytes& file : {whole, longHeader}) {
    // Byte 7 is the lowest of the four length bytes, and the other three are zero in both files,
    // so it alone gives the length.
    const size_t length = file[7];
    // For the header of 7 bytes this reaches size 14, where a usual header would be complete but
    // this one still lacks a byte and must be reported with 6 remaining.
    for (size_t size = kChunkHeader; size < kChunkHeader + length; ++size) {
      SCOPED_TRACE(size);
      const MidiFileError error = Fault(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
      EXPECT_EQ(error.offset, 0u);
      EXPECT_EQ(error.message, "the file ends inside the header of " + std::to_string(length) + " bytes (" +
                                   std::to_string(size - kChunkHeader) + " remain)");
    }
  }
}

}  // namespace
