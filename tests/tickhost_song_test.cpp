// The song format against the built machine's description: what a valid song turns into, and the
// exact place and wording of every error a bad one gets.
#include <gtest/gtest.h>

#include <string>

#include "tests/hosted_machine.h"
#include "tickhost/song.h"

namespace {

const SongLayout& MachineLayout() {
  static const SongLayout layout = LayoutOf(*MachineLibrary::Built().getInfo());
  return layout;
}

const std::string kHead = "tickhost-song 1\ntracks 2\n";
const std::string kRest = "..  .. .. .. .. .. .. | ... .. .. ... .. | ... .. .. ... ..\n";

// A one-pattern song with the given row as row 1 (line 4).
std::string WithRow(const std::string& row) { return kHead + "pattern A\n" + row + "\norder A\n"; }

std::string Errors(const CompiledSong& compiled) {
  std::string all;
  for (const SongError& error : compiled.errors) all += FormatSongError("s", error) + "\n";
  return all;
}

TEST(SongFormat, ReadsNotesBytesAndEmptyCellsIntoTicks) {
  const std::string text = kHead +
                           "tempo 100 3\n"
                           "attribute 9 12050   # A a little sharp\n"
                           "pattern intro 3\n"
                           "|00 7f 80 20 .. .. .. | C-4 60 10 D#5 40 | off .. . ... ..|\n"
                           " .  .. .. .  .. .. 7F | c#9 .. .. B-9 .. | === 00 7F ... 80\n"
                           "pattern x.2-y_\n" +
                           kRest + "order intro x.2-y_ intro\norder x.2-y_\n";
  const CompiledSong compiled = CompileSong(text, MachineLayout());
  ASSERT_EQ(Errors(compiled), "");
  const Song& song = compiled.song;
  EXPECT_EQ(song.bpm, 100);
  EXPECT_EQ(song.ticksPerBeat, 3);
  EXPECT_EQ(song.tracks, 2);
  EXPECT_EQ(song.tickStride, 7 + 2 * 5);
  EXPECT_EQ(song.attributes.size(), 12u);
  EXPECT_EQ(song.attributes[9], 12050);
  EXPECT_EQ(song.attributes[0], 12000);
  EXPECT_EQ(song.order, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(song.TickCount(), 3 + 1 + 3 + 1);
  // 44100 × 60 / (100 × 3) = 8820 samples per tick.
  EXPECT_EQ(song.SamplesPerTick(44100), 8820);

  const Pattern& intro = song.patterns[0];
  EXPECT_EQ(intro.length, 3);
  const std::vector<uint8_t> row0(song.Row(intro, 0), song.Row(intro, 0) + song.tickStride);
  const std::vector<uint8_t> row1(song.Row(intro, 1), song.Row(intro, 1) + song.tickStride);
  const std::vector<uint8_t> row2(song.Row(intro, 2), song.Row(intro, 2) + song.tickStride);
  EXPECT_EQ(row0, (std::vector<uint8_t>{0x00, 0x7f, 0x80, 0x20, 255, 255, 255,  //
                                        0x41, 0x60, 0x10, 0x54, 0x40,           // C-4, D#5
                                        255, 255, 255, 0, 0}));                 // note-off
  EXPECT_EQ(row1, (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 0x7f,  //
                                        0x92, 255, 255, 0x9c, 0,             // C#9, B-9
                                        255, 0x00, 0x7f, 0, 0x80}));
  EXPECT_EQ(row2, song.emptyTick) << "rows not written carry no values";
  EXPECT_EQ(song.emptyTick, (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 0, 0,  //
                                                  0, 255, 255, 0, 0}));
}

TEST(SongFormat, AcceptsAByteOrderMarkWindowsLineEndsAndALastLineWithoutEnd) {
  const CompiledSong compiled =
      CompileSong("\xEF\xBB\xBFtickhost-song 1\r\ntracks 1\r\npattern A\r\n.. .. .. .. .. .. .. | C-5 .. .. ... ..\r\norder A",
                  MachineLayout());
  EXPECT_EQ(Errors(compiled), "");
  EXPECT_EQ(compiled.song.TickCount(), 1);
}

struct BadSong {
  const char* what;
  std::string text;
  std::string errors;  // every line the checker must report, in order
};

TEST(SongFormat, ReportsEveryErrorAtItsLineAndColumn) {
  const std::string row = ".. .. .. .. .. .. .. | ... .. .. ... .. | ... .. .. ... ..";
  const BadSong cases[] = {
      {"no format line", "tracks 2\n", "s:1:1: expected the format line \"tickhost-song 1\" to start the file\n"},
      {"a later version", "tickhost-song 2\n",
       "s:1:15: expected format version 1, found version 2, which this tickhost cannot read\n"},
      {"no tracks and no order", "tickhost-song 1\n",
       "s:1:1: expected a tracks line, such as \"tracks 4\"\n"
       "s:1:1: expected an order line naming the patterns to play, such as \"order A B A\"\n"},
      {"unknown directive", kHead + "tmpo 120 4\npattern A\n" + row + "\norder A\n",
       "s:3:1: expected tempo, tracks, attribute, pattern, order or a row of cells separated by |, "
       "found \"tmpo\"\n"},
      {"tempo out of range and missing a number", kHead + "tempo 0 65\ntempo 120\n" + WithRow(row).substr(kHead.size()),
       "s:3:7: expected beats per minute as a whole number from 1 to 1000, found \"0\"\n"
       "s:3:9: expected ticks per beat as a whole number from 1 to 64, found \"65\"\n"
       "s:4:1: expected one tempo line per song, found a second one\n"},
      {"tempo with a word", kHead + "tempo 12x 4 4\n" + WithRow(row).substr(kHead.size()),
       "s:3:13: expected two numbers after tempo: beats per minute and ticks per beat\n"},
      {"too many tracks for the machine", "tickhost-song 1\ntracks 17\npattern A 1\norder A\n",
       "s:2:1: expected 1 to 16 tracks for this machine, found 17\n"},
      {"tracks far beyond the machine's, named with its limits", "tickhost-song 1\ntracks 99999999999\norder A\n",
       "s:2:1: expected 1 to 16 tracks for this machine, found 99999999999\n"
       "s:3:7: expected the name of a pattern, found \"A\"\n"},
      {"no track", "tickhost-song 1\ntracks 0\npattern A 1\norder A\n",
       "s:2:1: expected 1 to 16 tracks for this machine, found 0\n"},
      {"tracks without a number", "tickhost-song 1\ntracks 2x\npattern A 1\norder A\n",
       "s:2:8: expected the number of tracks as a whole number, found \"2x\"\n"},
      {"a version far beyond", "tickhost-song 1000000\n",
       "s:1:15: expected format version 1, found version 1000000, which this tickhost cannot read\n"},
      {"attribute indexes and values beyond the machine's, named with its limits",
       kHead + "attribute 65537 0\nattribute -1 0\nattribute 0 99999999999\nattribute 1 -1\nattribute x 1\n" +
           WithRow(row).substr(kHead.size()),
       "s:3:11: expected an attribute index from 0 to 11, found 65537\n"
       "s:4:11: expected an attribute index from 0 to 11, found -1\n"
       "s:5:13: expected C offset (cents/10) from 0 to 24000, found 99999999999\n"
       "s:6:13: expected C# offset (cents/10) from 0 to 24000, found -1\n"
       "s:7:11: expected the attribute index as a whole number, found \"x\"\n"},
      {"rows still checked after a tracks line in error",
       "tickhost-song 1\ntracks 17\npattern A\n.. .. .. .. .. .. .. | ... 81 .. ... ..\n"
       "81 .. .. .. .. .. | ... .. .. ... .. | E#4 .. .. ... ..\norder A\n",
       "s:2:1: expected 1 to 16 tracks for this machine, found 17\n"
       "s:4:28: expected Velocity from 00 to 80 (0 to 128), found \"81\"\n"
       "s:5:1: expected 7 cells in the global group (Waveform Strength Lowpass Shape Attack Decay Release), "
       "found 6\n"
       "s:5:40: expected a note (C-4, C#4, off), a hex byte (00 to FF) or .. for no value, found \"E#4\"\n"},
      {"rows still checked without a tracks line",
       "tickhost-song 1\npattern A\n.. .. .. .. .. .. .. | ... 81 .. ... ..\norder A\n",
       "s:1:1: expected a tracks line, such as \"tracks 4\"\n"
       "s:3:28: expected Velocity from 00 to 80 (0 to 128), found \"81\"\n"},
      {"attribute index, value and repeat",
       kHead + "attribute 12 0\nattribute 0 24001\nattribute 3 1\nattribute 3 2\n" + WithRow(row).substr(kHead.size()),
       "s:3:11: expected an attribute index from 0 to 11, found 12\n"
       "s:4:13: expected C offset (cents/10) from 0 to 24000, found 24001\n"
       "s:6:11: expected each attribute once, found attribute 3 again (first on line 5)\n"},
      {"row before any pattern", kHead + row + "\n",
       "s:1:1: expected an order line naming the patterns to play, such as \"order A B A\"\n"
       "s:3:1: expected a pattern line before the first row\n"},
      {"cells that are no cells", WithRow(".. .. .. .. .. .. .. | E#4 .. .. ... .. | C-10 1 .. ... ...."),
       "s:4:24: expected a note (C-4, C#4, off), a hex byte (00 to FF) or .. for no value, found \"E#4\"\n"
       "s:4:43: expected a note (C-4, C#4, off), a hex byte (00 to FF) or .. for no value, found \"C-10\"\n"
       "s:4:48: expected a note (C-4, C#4, off), a hex byte (00 to FF) or .. for no value, found \"1\"\n"
       "s:4:57: expected a note (C-4, C#4, off), a hex byte (00 to FF) or .. for no value, found \"....\"\n"},
      {"values outside the description's ranges",
       WithRow("FF 81 00 .. .. .. 80 | ... 81 80 ... 00 | ... .. .. ... 81"),
       "s:4:1: expected Waveform from 00 to FE (0 to 254), found \"FF\"\n"
       "s:4:4: expected Strength from 00 to 80 (0 to 128), found \"81\"\n"
       "s:4:7: expected Lowpass from 01 to 80 (1 to 128), found \"00\"\n"
       "s:4:19: expected Release from 00 to 7F (0 to 127), found \"80\"\n"
       "s:4:28: expected Velocity from 00 to 80 (0 to 128), found \"81\"\n"
       "s:4:31: expected Delay from 00 to 7F (0 to 127), found \"80\"\n"
       "s:4:38: expected BendTime from 01 to 80 (1 to 128), found \"00\"\n"
       "s:4:57: expected BendTime from 01 to 80 (1 to 128), found \"81\"\n"},
      {"notes and bytes in each other's columns", WithRow("C-4 .. .. .. .. .. .. | 40 .. .. ... .. | ... C-4 .. off .."),
       "s:4:1: expected a hex byte or .. in the Waveform column, found \"C-4\"\n"
       "s:4:25: expected a note (C-4, C#4, off) or ... in the Note column, found \"40\"\n"
       "s:4:47: expected a hex byte or .. in the Velocity column, found \"C-4\"\n"},
      {"groups and cells miscounted", WithRow(".. .. .. .. .. .. | ... .. .. ... ..") + "pattern B\n" +
                                          row + " | ... .. .. ... ..\n" + "pattern C\n" +
                                          ".. .. .. .. .. .. .. | ... .. .. ... .. .. | ... .. .. ...\n",
       "s:4:1: expected 3 column groups separated by | (the global columns, then 2 tracks), found 2\n"
       "s:7:1: expected 3 column groups separated by | (the global columns, then 2 tracks), found 4\n"
       "s:9:24: expected 5 cells in track 1 (Note Velocity Delay Bend BendTime), found 6\n"
       "s:9:46: expected 5 cells in track 2 (Note Velocity Delay Bend BendTime), found 4\n"},
      {"patterns: bad name, repeated, empty, too long, unknown in the order",
       kHead + "pattern A?\n" + row + "\npattern B 1\n" + row + "\n" + row + "\n" + row +
           "\npattern B\npattern E\npattern F 1025\norder A? B Z\n",
       "s:3:9: expected a pattern name of letters, digits, '_', '-' or '.', found \"A?\"\n"
       "s:7:1: expected at most 1 rows in pattern \"B\", found more\n"
       "s:9:9: expected a new pattern name, found \"B\" again (first on line 5)\n"
       "s:9:9: expected rows in pattern \"B\" or its number of rows after the name\n"
       "s:10:9: expected rows in pattern \"E\" or its number of rows after the name\n"
       "s:11:9: expected rows in pattern \"F\" or its number of rows after the name\n"
       "s:11:11: expected the pattern's number of rows as a whole number from 1 to 1024, found \"1025\"\n"
       "s:12:12: expected the name of a pattern, found \"Z\"\n"},
      {"a repeated name after another repeat names its own first line",
       kHead + "pattern A 1\npattern A 1\npattern B 1\npattern B 1\norder A B\n",
       "s:4:9: expected a new pattern name, found \"A\" again (first on line 3)\n"
       "s:6:9: expected a new pattern name, found \"B\" again (first on line 5)\n"},
      {"order without names", WithRow(row) + "order\n",
       "s:6:1: expected pattern names after order, in playing order\n"},
  };
  for (const BadSong& bad : cases) {
    SCOPED_TRACE(bad.what);
    EXPECT_EQ(Errors(CompileSong(bad.text, MachineLayout())), bad.errors);
  }
}

TEST(SongFormat, MessagesShowControlBytesEscapedAndPrintableTextAsWritten) {
  using namespace std::string_literals;
  struct Shown {
    std::string token;  // in the Note column of track 1, where it is a bad cell
    std::string quoted;
  };
  const Shown cases[] = {
      {"\x1b]0;owned\x07\x1b[2J"s + '\0' + "!", R"("\x1b]0;owned\x07\x1b[2J\x00!")"},  // ESC, BEL, NUL
      {"a\x7f\rb\x01", R"("a\x7f\x0db\x01")"},                                        // DEL, CR, SOH
      {"\xc3\xa9t\xc3\xa9\xe2\x99\xaa\xf0\x9f\x8e\xb9",  // été♪🎹
       "\"\xc3\xa9t\xc3\xa9\xe2\x99\xaa\xf0\x9f\x8e\xb9\""},
      {"\x9b" "2J\xc2\x9b" "2J", R"("\x9b2J\xc2\x9b2J")"},  // the C1 control CSI, raw and as UTF-8
      {"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x99",  // overlong, surrogate, past U+10FFFF, cut short
       R"("\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x99")"},
  };
  for (const Shown& c : cases) {
    SCOPED_TRACE(c.quoted);
    const std::string row = ".. .. .. .. .. .. .. | " + c.token + " .. .. ... .. | ... .. .. ... ..";
    EXPECT_EQ(Errors(CompileSong(WithRow(row), MachineLayout())), "s:4:24: expected a note (C-4, C#4, off), a hex byte (00 to FF) or .. for no value, found " +
                         c.quoted + "\n");
  }
}

TEST(SongFormat, CommentsStartAtLineStartOrAfterABlank) {
  const CompiledSong compiled = CompileSong(kHead +
                                                "# a comment line\n"
                                                "pattern A   # the only one\n"
                                                ".. .. .. .. .. .. .. | C#4 .. .. ... .. | ... .. .. ... ..#no\n"
                                                "order A\n",
                                            MachineLayout());
  // "..#no" is one word, so the comment sign inside it is part of a bad cell.
  EXPECT_EQ(Errors(compiled),
            "s:5:57: expected a note (C-4, C#4, off), a hex byte (00 to FF) or .. for no value, found \"..#no\"\n");
}

TEST(SongFormat, RowsOfAMachineWithoutGlobalsMayLeaveOutTheEmptyGroup) {
  SongLayout layout;
  layout.track = {{"Level", false, 0, 127, 255, 64}};
  layout.maxTracks = 2;
  const CompiledSong compiled =
      CompileSong("tickhost-song 1\ntracks 2\npattern A\n| 10 | 20\n 11 | 21\n | 12 | 22 |\norder A\n", layout);
  ASSERT_EQ(Errors(compiled), "");
  EXPECT_EQ(compiled.song.patterns[0].ticks, (std::vector<uint8_t>{0x10, 0x20, 0x11, 0x21, 0x12, 0x22}));
  // With the tracks line in error the rows are read the same way, empty global group or not.
  EXPECT_EQ(Errors(CompileSong("tickhost-song 1\ntracks 3\npattern A\n| 10 | 80\n | | 80 | 11\norder A\n", layout)),
            "s:2:1: expected 1 to 2 tracks for this machine, found 3\n"
            "s:4:8: expected Level from 00 to 7F (0 to 127), found \"80\"\n"
            "s:5:6: expected Level from 00 to 7F (0 to 127), found \"80\"\n");
}

TEST(SongFormat, NoteNamesRoundTrip) {
  for (int octave = 0; octave < 10; ++octave) {
    for (int name = 1; name <= 12; ++name) {
      const auto note = static_cast<uint8_t>(octave << 4 | name);
      uint8_t back = 0;
      ASSERT_TRUE(ParseNoteName(NoteName(note), &back)) << NoteName(note);
      EXPECT_EQ(back, note);
    }
  }
  EXPECT_EQ(NoteName(0x41), "C-4");
  EXPECT_EQ(NoteName(0x42), "C#4");
  EXPECT_EQ(NoteName(kNoteOff), "off");
}

}  // namespace
