// The song format against the built machine's description: what a valid song turns into, and the
// exact place and wording of every error a bad one gets.
#include <gtest/gtest.h>

#include <string>

#include "formats/song.h"
#include "hostkit/presets.h"
#include "tests/hosted_machine.h"

namespace {

// The layout is worked out from the built machine's own description on the first call and kept in
// a function-local static, so later calls share one object and the returned reference stays valid
// for the whole run. Since the column names and ranges in the expected messages below are this
// machine's, a change to its description shows up as failures in this suite.
const SongLayout& MachineLayout() {
  static const SongLayout layout = LayoutOf(*BuiltMachineLibrary().getInfo());
  return layout;
}

const std::string kHead = "tickhost-song 1\ntracks 2\n";
// A row for two tracks in which no cell has a value. It ends its own line, unlike the rows handed
// to WithRow, which adds the line end itself.
const std::string kRest = "..  .. .. .. .. .. .. | ... .. .. ... .. | ... .. .. ... ..\n";

// A one-pattern song with the given row as row 1 (line 4).
std::string WithRow(const std::string& row) { return kHead + "pattern A\n" + row + "\norder A\n"; }

// Joins the errors in the order the compiler gives them, one per line, with "s" standing in as the
// file name. Comparing the whole string therefore checks number, order, position and wording at
// once, and an empty string means the song compiled without errors.
std::string Errors(const CompiledSong& compiled) {
  std::string all;
  for (const SongError& error : compiled.errors) all += FormatSongError("s", error) + "\n";
  return all;
}

TEST(SongFormat, ReadsNotesBytesAndEmptyCellsIntoTicks) {
  // Covers the accepted spellings together: bars at the outer edges of a row, hex digits and note
  // names in either case, one to three dots for an empty cell, and both off and === for a
  // note-off. The pattern declares 3 rows but writes 2, which leaves the last to be filled in.
  const std::string text = kHead +
                           "tempo 100 3\n"
                           "attribute 9 12050   # A a little sharp\n"
                           "pattern intro 3\n"
                           "|00 7f 80 20 .. .. .. | C-4 60 10 D#5 40 | off .. . ... ..|\n"
                           " .  .. .. .  .. .. 7F | c#9 .. .. B-9 .. | === 00 7F ... 80\n"
                           "pattern x.2-y_\n" +
                           kRest + "order intro x.2-y_ intro\norder x.2-y_\n";
  // The errors are asserted empty before the song is looked at, because the checks below index
  // patterns and attributes that a failed compile need not have filled.
  const CompiledSong compiled = CompileSong(text, MachineLayout());
  ASSERT_EQ(Errors(compiled), "");
  const Song& song = compiled.song;
  EXPECT_EQ(song.bpm, 100);
  EXPECT_EQ(song.ticksPerBeat, 3);
  EXPECT_EQ(song.tracks, 2);
  // A tick is one flat run of bytes, one per cell: the 7 globals first, then 5 for each track, so
  // 17 bytes for two tracks.
  EXPECT_EQ(song.tickStride, 7 + 2 * 5);
  EXPECT_EQ(song.attributes.size(), 12u);
  EXPECT_EQ(song.attributes[9], 12050);
  EXPECT_EQ(song.attributes[0], kDefaultAttribute);
  // The two order lines are joined into one list. Its entries are indexes into the patterns in the
  // order they were defined, intro being 0 and x.2-y_ being 1, and the tick count then adds up the
  // lengths of the patterns as played.
  EXPECT_EQ(song.order, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(song.TickCount(), 3 + 1 + 3 + 1);
  // 44100 × 60 / (100 × 3) = 8820 samples per tick.
  EXPECT_EQ(song.SamplesPerTick(44100), 8820);

  const Pattern& intro = song.patterns[0];
  EXPECT_EQ(intro.length, 3);
  // Row gives a pointer to the first byte of a tick, and the tick ends tickStride bytes later.
  // Copying that range into a vector lets a whole row be compared, and printed on failure, in one
  // go.
  const std::vector<uint8_t> row0(song.Row(intro, 0), song.Row(intro, 0) + song.tickStride);
  const std::vector<uint8_t> row1(song.Row(intro, 1), song.Row(intro, 1) + song.tickStride);
  const std::vector<uint8_t> row2(song.Row(intro, 2), song.Row(intro, 2) + song.tickStride);
  // A note byte holds the octave in its high four bits and the name, counted from 1 at C, in the
  // low four: D#5 is octave 5, fourth name, hence 0x54. The byte for "no value" depends on the
  // column. It is 255 for the globals, Velocity and Delay, but 0 for Note, Bend and BendTime, so
  // 255 in the Note column is a note-off and not an empty cell.
  EXPECT_EQ(row0, (std::vector<uint8_t>{0x00, 0x7f, 0x80, 0x20, 255, 255, 255,  //
                                        0x41, 0x60, 0x10, 0x54, 0x40,           // C-4, D#5
                                        255, 255, 255, 0, 0}));                 // note-off
  EXPECT_EQ(row1, (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 0x7f,     //
                                        0x92, 255, 255, 0x9c, 0,                // C#9, B-9
                                        255, 0x00, 0x7f, 0, 0x80}));
  // Row 2 is declared by "pattern intro 3" but never written, so it must equal the stored empty
  // tick byte for byte. Filling it with zeros would instead set every global to 0, as 0 is a real
  // value there.
  EXPECT_EQ(row2, song.emptyTick) << "rows not written carry no values";
  EXPECT_EQ(song.emptyTick, (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 0, 0,  //
                                                  0, 255, 255, 0, 0}));
}

TEST(SongFormat, AcceptsAByteOrderMarkWindowsLineEndsAndALastLineWithoutEnd) {
  // The compiler must drop the three mark bytes before it looks for the format line, and the
  // carriage return before it reads the last word of a line. In the literal, the escape for the
  // third byte ends at the t only because t is no hex digit; a word starting with a to f or a
  // digit would be swallowed by it.
  const CompiledSong compiled = CompileSong(
      "\xEF\xBB\xBFtickhost-song 1\r\ntracks 1\r\npattern A\r\n.. .. .. .. .. .. .. | C-5 .. .. ... ..\r\norder A",
      MachineLayout());
  EXPECT_EQ(Errors(compiled), "");
  EXPECT_EQ(compiled.song.TickCount(), 1);
}

// The text is a complete song in ReportsEveryErrorAtItsLineAndColumn. In the tuning and preset
// test it stops before the pattern line, and the loop there appends the rest.
struct BadSong {
  const char* what;
  std::string text;
  std::string errors;  // every line the checker must report, in order
};

// Lines and columns count from 1, and a column points at the start of the word at fault. In a
// two-track row the seven globals take columns 1 to 20 and the bar is at 22, so track 1's note
// starts at 24, its velocity at 28 and track 2's note at 43.
TEST(SongFormat, ReportsEveryErrorAtItsLineAndColumn) {
  const std::string row = ".. .. .. .. .. .. .. | ... .. .. ... .. | ... .. .. ... ..";
  // Errors come in order of position, not of discovery: a missing tracks or order line is placed
  // at 1:1 and so precedes errors found in the rows. A missing or unknown format line is reported
  // alone, with no further complaints about the rest. Otherwise checking goes on after an error
  // but avoids repeats: a second tempo line is refused only as a second one, although it also
  // lacks a number, and an order may name a pattern whose name was refused without a new error.
  const BadSong cases[] = {
      {"no format line", "tracks 2\n", "s:1:1: expected the format line \"tickhost-song 1\" to start the file\n"},
      {"a later version", "tickhost-song 2\n",
       "s:1:15: expected format version 1, found version 2, which this tickhost cannot read\n"},
      {"no tracks and no order", "tickhost-song 1\n",
       "s:1:1: expected a tracks line, such as \"tracks 4\"\n"
       "s:1:1: expected an order line naming the patterns to play, such as \"order A B A\"\n"},
      {"unknown directive", kHead + "tmpo 120 4\npattern A\n" + row + "\norder A\n",
       "s:3:1: expected tempo, gain, tracks, attribute, tuning, preset, pattern, order or a row of cells "
       "separated by |, "
       "found \"tmpo\"\n"},
      {"gains that are no plain decimal number or out of range",
       kHead + "gain inf\ngain -3\n" + WithRow(row).substr(kHead.size()),
       "s:3:6: expected the gain in dB as a decimal number from -60 to 60, found \"inf\"\n"
       "s:4:1: expected one gain line per song, found a second one\n"},
      {"a gain in a form that only a float reader takes", kHead + "gain 1e1\n" + WithRow(row).substr(kHead.size()),
       "s:3:6: expected the gain in dB as a decimal number from -60 to 60, found \"1e1\"\n"},
      {"tempo out of range and missing a number",
       kHead + "tempo 0 65\ntempo 120\n" + WithRow(row).substr(kHead.size()),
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
       kHead + "attribute 12 0\nattribute 0 24001\nattribute 3 1\nattribute 3 2\n" +
           WithRow(row).substr(kHead.size()),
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
      {"notes and bytes in each other's columns",
       WithRow("C-4 .. .. .. .. .. .. | 40 .. .. ... .. | ... C-4 .. off .."),
       "s:4:1: expected a hex byte or .. in the Waveform column, found \"C-4\"\n"
       "s:4:25: expected a note (C-4, C#4, off) or ... in the Note column, found \"40\"\n"
       "s:4:47: expected a hex byte or .. in the Velocity column, found \"C-4\"\n"},
      {"groups and cells miscounted",
       WithRow(".. .. .. .. .. .. | ... .. .. ... ..") + "pattern B\n" + row + " | ... .. .. ... ..\n" +
           "pattern C\n" + ".. .. .. .. .. .. .. | ... .. .. ... .. .. | ... .. .. ...\n",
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
    // EXPECT rather than ASSERT, so that one wrong message does not hide the results of the cases
    // after it.
    EXPECT_EQ(Errors(CompileSong(bad.text, MachineLayout())), bad.errors);
  }
}

// A song of one pattern A: the lines before it, and its rows of cells.
std::string SongOf(const std::string& head, const std::string& pattern, const std::vector<std::string>& rows) {
  std::string text = "tickhost-song 1\n" + head + pattern + "\n";
  for (const std::string& row : rows) text += row + "\n";
  return text + "order A\n";
}

constexpr size_t kGlobalCells = 7;  // zt morvenda2's columns: 7 global, 5 per track
constexpr size_t kTrackCells = 5;

// One row of two tracks with a value in one cell, counted from 0 over the globals, then the tracks.
std::string RowWith(size_t cell, const std::string& value) {
  // Two dots are an empty cell in the note columns as well, so one filler fits all 17 cells.
  std::vector<std::string> cells(kGlobalCells + 2 * kTrackCells, "..");
  cells[cell] = value;
  std::string row;
  for (size_t k = 0; k < cells.size(); ++k) {
    // A bar goes before the first cell of each track, that is before cells 7 and 12. The
    // comparison with kGlobalCells has to come first: the subtraction is unsigned and wraps for
    // the globals, and the remainder of a wrapped value can be 0 too, which would put a bar among
    // them.
    row += (k >= kGlobalCells && (k - kGlobalCells) % kTrackCells == 0 ? " | " : " ") + cells[k];
  }
  return row;
}

std::string RowOfTracks(int tracks) {
  // The row always has as many groups as the tracks asked for. The song with 17 tracks needs this,
  // so that its tracks line is refused without a second error about miscounted groups.
  std::string row = ".. .. .. .. .. .. ..";
  for (int t = 0; t < tracks; ++t) row += " | ... .. .. ... ..";
  return row;
}

// The pair should differ only in the value under test, because the loop at the end requires the
// first song to compile without errors and the second to give exactly one.
struct RangeTop {
  std::string what;
  std::string largest;  // a song with the largest value the range holds
  std::string beyond;   // the same song with the next value
  int line;             // where the next value is refused
};

// Each range's largest value makes a song, and the next one is refused, alone, at its line.
TEST(SongFormat, AcceptsTheTopOfEveryRangeAndRefusesTheNextValue) {
  const std::string tracks = "tracks 2\n";
  const std::vector<std::string> oneRow = {RowOfTracks(2)};
  const std::string plain = SongOf(tracks, "pattern A", oneRow);
  std::vector<RangeTop> cases = {
      {"format version", plain, "tickhost-song 2" + plain.substr(plain.find('\n')), 1},
      {"beats per minute", SongOf(tracks + "tempo 1000 4\n", "pattern A", oneRow),
       SongOf(tracks + "tempo 1001 4\n", "pattern A", oneRow), 3},
      {"ticks per beat", SongOf(tracks + "tempo 120 64\n", "pattern A", oneRow),
       SongOf(tracks + "tempo 120 65\n", "pattern A", oneRow), 3},
      {"gain up", SongOf(tracks + "gain 60\n", "pattern A", oneRow),
       SongOf(tracks + "gain 60.01\n", "pattern A", oneRow), 3},
      {"gain down", SongOf(tracks + "gain -60.0\n", "pattern A", oneRow),
       SongOf(tracks + "gain -6e1\n", "pattern A", oneRow), 3},
      {"tracks", SongOf("tracks 16\n", "pattern A", {RowOfTracks(16)}),
       SongOf("tracks 17\n", "pattern A", {RowOfTracks(17)}), 2},
      {"attribute index", SongOf(tracks + "attribute 11 0\n", "pattern A", oneRow),
       SongOf(tracks + "attribute 12 0\n", "pattern A", oneRow), 3},
      {"declared rows", SongOf(tracks, "pattern A 1024", oneRow), SongOf(tracks, "pattern A 1025", oneRow), 3},
      {"written rows", SongOf(tracks, "pattern A", std::vector<std::string>(1024, RowOfTracks(2))),
       SongOf(tracks, "pattern A", std::vector<std::string>(1025, RowOfTracks(2))), 1028},
      {"written rows of a declared length",
       SongOf(tracks, "pattern A 3", std::vector<std::string>(3, RowOfTracks(2))),
       SongOf(tracks, "pattern A 3", std::vector<std::string>(4, RowOfTracks(2))), 7},
      {"dots of an empty cell", SongOf(tracks, "pattern A", {RowWith(0, "...")}),
       SongOf(tracks, "pattern A", {RowWith(0, "....")}), 4},
  };
  // Each of the twelve note-name offsets is tried on its own, because every attribute takes its
  // limits from its own entry in the machine's description.
  for (int a = 0; a < 12; ++a) {
    const std::string index = "attribute " + std::to_string(a);
    cases.push_back({index + " value", SongOf(tracks + index + " 24000\n", "pattern A", oneRow),
                     SongOf(tracks + index + " 24001\n", "pattern A", oneRow), 3});
  }
  struct ColumnTop {
    const char* name;
    const char* largest;
    const char* beyond;
  };
  // The globals, then track 1: the tops docs/machine.md's parameter table gives, in hex, and the notes' B-9.
  const ColumnTop columns[] = {
      {"Waveform", "FE", "FF"}, {"Strength", "80", "81"}, {"Lowpass", "80", "81"}, {"Shape", "80", "81"},
      {"Attack", "80", "81"},   {"Decay", "80", "81"},    {"Release", "7F", "80"}, {"Note", "B-9", "C-10"},
      {"Velocity", "80", "81"}, {"Delay", "7F", "80"},    {"Bend", "B-9", "C-10"}, {"BendTime", "80", "81"},
  };
  const SongLayout& layout = MachineLayout();
  // Must stop the test on a mismatch, since the loop below indexes the layout by the position in
  // this table, and a machine with fewer columns would be read past its end. The name check inside
  // the loop then catches columns that were reordered or renamed.
  ASSERT_EQ(std::size(columns), layout.globals.size() + layout.track.size());
  for (size_t k = 0; k < std::size(columns); ++k) {
    const bool global = k < kGlobalCells;
    EXPECT_EQ(columns[k].name, (global ? layout.globals[k] : layout.track[k - kGlobalCells]).name);
    // A track column is tried in both tracks: Note, at k = 7, goes into cells 7 and 12. The list
    // always has two entries, so a global column simply yields the same pair of songs twice.
    for (const size_t cell : {k, global ? k : k + kTrackCells}) {  // a track column in both tracks
      cases.push_back({std::string(columns[k].name) + " in cell " + std::to_string(cell),
                       SongOf(tracks, "pattern A", {RowWith(cell, columns[k].largest)}),
                       SongOf(tracks, "pattern A", {RowWith(cell, columns[k].beyond)}), 4});
    }
  }
  for (const RangeTop& c : cases) {
    SCOPED_TRACE(c.what);
    const CompiledSong largest = CompileSong(c.largest, MachineLayout());
    EXPECT_EQ(Errors(largest), "");
    EXPECT_GT(largest.song.TickCount(), 0);
    const CompiledSong beyond = CompileSong(c.beyond, MachineLayout());
    // Exactly one error is required, so a refused value must not set off follow-up errors
    // elsewhere in the song. It is an ASSERT because the next line reads the first error.
    ASSERT_EQ(beyond.errors.size(), 1u) << Errors(beyond);
    EXPECT_EQ(beyond.errors[0].line, c.line) << Errors(beyond);
  }
}

TEST(SongFormat, MessagesShowControlBytesEscapedAndPrintableTextAsWritten) {
  using namespace std::string_literals;
  struct Shown {
    std::string token;  // in the Note column of track 1, where it is a bad cell
    std::string quoted;
  };
  // The s suffix makes the first token a std::string, so that adding '\0' appends a NUL byte; on a
  // plain literal it would be pointer arithmetic. The tokens written in pieces are split because a
  // hex escape takes in every hex digit that follows, and the 2 after \x9b is one. Valid printable
  // UTF-8 is expected unchanged, while control characters and malformed sequences appear byte by
  // byte as \x and two lower-case digits, a carriage return as \x0d. No token holds a blank, which
  // would split it into two cells.
  const Shown cases[] = {
      {"\x1b]0;owned\x07\x1b[2J"s + '\0' + "!", R"("\x1b]0;owned\x07\x1b[2J\x00!")"},  // ESC, BEL, NUL
      {"a\x7f\rb\x01", R"("a\x7f\x0db\x01")"},                                         // DEL, CR, SOH
      {"\xc3\xa9t\xc3\xa9\xe2\x99\xaa\xf0\x9f\x8e\xb9",                                // été♪🎹
       "\"\xc3\xa9t\xc3\xa9\xe2\x99\xaa\xf0\x9f\x8e\xb9\""},
      {"\x9b"
       "2J\xc2\x9b"
       "2J",
       R"("\x9b2J\xc2\x9b2J")"},                        // the C1 control CSI, raw and as UTF-8
      {"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x99",  // overlong, surrogate, past U+10FFFF, cut short
       R"("\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x99")"},
  };
  for (const Shown& c : cases) {
    SCOPED_TRACE(c.quoted);
    // The token is the first cell of track 1, so the error is at column 24 however long the token
    // is, and the message should be the only thing that varies between cases.
    const std::string row = ".. .. .. .. .. .. .. | " + c.token + " .. .. ... .. | ... .. .. ... ..";
    EXPECT_EQ(Errors(CompileSong(WithRow(row), MachineLayout())),
              "s:4:24: expected a note (C-4, C#4, off), a hex byte (00 to FF) or .. for no value, found " +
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
  EXPECT_EQ(
      Errors(compiled),
      "s:5:57: expected a note (C-4, C#4, off), a hex byte (00 to FF) or .. for no value, found \"..#no\"\n");
}

TEST(SongFormat, RowsOfAMachineWithoutGlobalsMayLeaveOutTheEmptyGroup) {
  // Built by hand to get a layout with no global columns and a single column per track, so a tick
  // for two tracks is just 2 bytes.
  SongLayout layout;
  layout.track = {{"Level", false, 0, 127, 255, 64}};
  layout.maxTracks = 2;
  const CompiledSong compiled =
      CompileSong("tickhost-song 1\ntracks 2\npattern A\n| 10 | 20\n 11 | 21\n | 12 | 22 |\norder A\n", layout);
  ASSERT_EQ(Errors(compiled), "");
  // The three rows use a leading bar, no outer bar, and bars at both ends, and all must give two
  // values each, stored row after row in one array of 3 × 2 bytes.
  EXPECT_EQ(compiled.song.patterns[0].ticks, (std::vector<uint8_t>{0x10, 0x20, 0x11, 0x21, 0x12, 0x22}));
  // With the tracks line in error the rows are read the same way, empty global group or not.
  EXPECT_EQ(
      Errors(CompileSong("tickhost-song 1\ntracks 3\npattern A\n| 10 | 80\n | | 80 | 11\norder A\n", layout)),
      "s:2:1: expected 1 to 2 tracks for this machine, found 3\n"
      "s:4:8: expected Level from 00 to 7F (0 to 127), found \"80\"\n"
      "s:5:6: expected Level from 00 to 7F (0 to 127), found \"80\"\n");
}

TEST(SongFormat, NoteNamesRoundTrip) {
  for (int octave = 0; octave < 10; ++octave) {
    for (int name = 1; name <= 12; ++name) {
      // Runs through all 120 notes, from 0x01 for C-0 to 0x9c for B-9. The names count from 1, so
      // no note is ever 0, the byte of an empty Note cell. That also makes the starting 0 in back
      // useful: a parser that reports success without storing a note fails the comparison.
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

namespace {

TEST(SongFormat, TuningAndPresetLinesNameTheirFilesAndPreset) {
  const std::string row = ".. .. .. .. .. .. .. | ... .. .. ... .. | ... .. .. ... ..";
  // The two directives go between the head and the pattern line. The test creates neither tuning
  // file; what it compares is the names as the song gives them.
  const CompiledSong good =
      CompileSong(kHead + "tuning pyth.scl a432.kbm\npreset glass-bell\n" + WithRow(row).substr(kHead.size()),
                  MachineLayout());
  ASSERT_EQ(Errors(good), "");
  EXPECT_EQ(good.song.tuning.scale.text, "pyth.scl");
  EXPECT_EQ(good.song.tuning.keyboard.text, "a432.kbm");
  // The expected globals are read from the preset table itself, so retuning the preset does not
  // break the test, but renaming or removing it does. The values are copied into a byte vector to
  // match the type of startGlobals.
  const Preset& bell = *FindPreset("glass-bell");
  EXPECT_EQ(good.song.startGlobals, std::vector<uint8_t>(bell.values.begin(), bell.values.end()));
  EXPECT_FALSE(good.song.startGlobalsWin);

  // The texts end before the pattern line. The unknown-preset message is built with PresetNames(),
  // so it keeps up with the list of presets. The attribute beside a tuning line is refused for its
  // index, at column 11, although its value is within range.
  const BadSong cases[] = {
      {"a tuning line without a file", kHead + "tuning\n",
       "s:3:1: expected a Scala scale file after tuning (.scl), and optionally a keyboard map (.kbm)\n"},
      {"a tuning line with a third file", kHead + "tuning a.scl b.kbm c\n",
       "s:3:20: expected a Scala scale file after tuning (.scl), and optionally a keyboard map (.kbm)\n"},
      {"two tuning lines", kHead + "tuning a.scl\ntuning b.scl\n",
       "s:4:1: expected one tuning line per song, found a second one (first on line 3)\n"},
      {"an attribute line for a note name beside a tuning", kHead + "tuning a.scl\nattribute 11 12000\n",
       "s:4:11: expected no attribute 11 beside the tuning line (line 3), which sets the twelve note-name "
       "offsets\n"},
      {"a preset line without a name", kHead + "preset\n",
       "s:3:1: expected the name of a factory preset after preset\n"},
      {"an unknown preset", kHead + "preset bell\n",
       "s:3:8: expected the name of a factory preset (" + PresetNames() + "), found \"bell\"\n"},
      {"two preset lines", kHead + "preset pluck\npreset harp\n",
       "s:4:1: expected one preset line per song, found a second one (first on line 3)\n"},
  };
  for (const BadSong& bad : cases) {
    SCOPED_TRACE(bad.what);
    // Appending the pattern, row and order lines completes each song, so no errors about a missing
    // order or pattern mix with the one expected.
    EXPECT_EQ(Errors(CompileSong(bad.text + WithRow(row).substr(kHead.size()), MachineLayout())), bad.errors);
  }
}

}  // namespace
