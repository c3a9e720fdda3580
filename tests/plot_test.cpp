// Pictures and wavetables as a user meets them: the spectrogram the sheet draws of a held note,
// the PNG, SVG and PDF files tickhost plot writes and the inputs it refuses, and the wavetable WAV
// of morvenda-wavetables read back against the engine's own generator.
#include <cairo.h>
#include <expat.h>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/level_colours.h"
#include "analysis/stft.h"
#include "conductor/conductor.h"
#include "formats/song.h"
#include "hostkit/machine_library.h"
#include "hostkit/machine_output.h"
#include "tests/midi_bytes.h"
#include "tests/other_user.h"
#include "tickhost/midi_render.h"
#include "tickhost/pictures/fftw_transform.h"
#include "tickhost/pictures/picture_file.h"
#include "tickhost/pictures/picture_sheet.h"
#include "tickhost/pictures/song_sheet.h"
#include "tools/wavetable_export.h"
#include "wavetable/wavetable_generator.h"
#include "web/engine_transform.h"

namespace {

namespace fs = std::filesystem;

constexpr double kA4Hz = 110.0;  // the machine's A-4 at the default tuning
constexpr int32_t kRate = 44100;

// A-4 held for two seconds on a plain sawtooth (Strength 0, all harmonics, no decay).
const char* const kHeldSong =
    "tickhost-song 1\n"
    "tempo 120 4\n"
    "tracks 1\n"
    "pattern held 16\n"
    "00 00 80 20 00 80 20 | A-4 80 00 ... ..\n"
    "order held\n";

// A silent song: the same pattern without its note.
const char* const kSilentSong =
    "tickhost-song 1\n"
    "tempo 120 4\n"
    "tracks 1\n"
    "pattern rest 16\n"
    "00 00 80 20 00 80 20 | ... .. .. ... ..\n"
    "order rest\n";

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

MachineLibrary& Machine() {
  static MachineLibrary library;
  if (library.info == nullptr) {
    std::string error;
    if (!OpenMachineLibrary(PLOT_MACHINE_PATH, &library, &error)) ADD_FAILURE() << error;
  }
  return library;
}

// A sheet's input and the samples it is given.
struct Rendered {
  SheetInput input;
  std::vector<float> samples;
};

// The sheet's spectrogram of the samples, drawn with the options.
SheetSpectrogram SpectrogramOf(const Rendered& rendered, const SheetOptions& options = SheetOptions{}) {
  SheetSummary sheet(rendered.input, options);
  sheet.Add(rendered.samples.data(), static_cast<int64_t>(rendered.samples.size()));
  return SheetSpectrogramOf(sheet);
}

// The song rendered as tickhost plot does, ready for the sheet.
Rendered RenderedSheet(const std::string& text) {
  const CompiledSong compiled = CompileSong(text, LayoutOf(*Machine().info));
  EXPECT_TRUE(compiled.errors.empty());
  Rendered rendered;
  rendered.input.sampleRate = kRate;
  rendered.input.scale = 1.0f / kMachineFullScale;
  const RenderSettings settings{kRate, 0.0};  // no release tail: every column holds the note
  const RenderOutcome outcome = RenderSong(Machine(), compiled.song, settings, [&rendered](const float* s, int n) {
    rendered.samples.insert(rendered.samples.end(), s, s + n);
    return true;
  });
  EXPECT_TRUE(outcome.ok) << outcome.error;
  return rendered;
}

// Each row's level averaged over the columns: the profile of a steady sound.
std::vector<double> RowProfile(const SheetSpectrogram& data) {
  std::vector<double> profile(data.rows, 0.0);
  for (int row = 0; row < data.rows; ++row) {
    for (int c = 0; c < data.columns; ++c) profile[row] += data.rowDb[static_cast<size_t>(row) * data.columns + c];
    profile[row] /= data.columns;
  }
  return profile;
}

// Rows louder than both neighbours, loudest first.
std::vector<int> Ridges(const std::vector<double>& profile) {
  std::vector<int> ridges;
  for (size_t row = 1; row + 1 < profile.size(); ++row) {
    if (profile[row] > profile[row - 1] && profile[row] >= profile[row + 1])
      ridges.push_back(static_cast<int>(row));
  }
  std::sort(ridges.begin(), ridges.end(), [&profile](int a, int b) { return profile[a] > profile[b]; });
  return ridges;
}

// The sheet's four loudest rows stand on A-4 and its next three harmonics.
void ExpectA4AndItsHarmonics(const Rendered& rendered) {
  const SheetSpectrogram data = SpectrogramOf(rendered);
  ASSERT_GT(data.rows, 0);
  const std::vector<int> ridges = Ridges(RowProfile(data));
  ASSERT_GE(ridges.size(), 4u);
  // A Hann-windowed frame resolves a line to one bin, rate / frame size (5.4 Hz here), and a row
  // on the logarithmic axis is never wider than that up to the fourth harmonic at this height.
  const double binHz = static_cast<double>(kRate) / 8192;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(testing::Message() << "ridge " << k);
    EXPECT_NEAR(data.rowHz[ridges[k]], kA4Hz * (k + 1), binHz);
  }
}

// The same held note as a MIDI file: key 45 for two seconds at 120 bpm.
std::string HeldMidiBytes() {
  return AsText(MidiBytes(0, 480, {Track({Event(0, {0x90, 45, 127}), Event(1920, {0x80, 45, 0}), EndOfTrack()})}));
}

// The held note as a MIDI file's render, as tickhost plot draws it.
Rendered RenderedMidiSheet() {
  const std::string bytes = HeldMidiBytes();
  MidiFile file;
  MidiFileError error;
  EXPECT_TRUE(ReadMidiFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &file, &error));
  MidiRenderSettings settings;
  settings.sampleRate = kRate;
  settings.tailLimitSeconds = 0.0;
  settings.player = MidiPlayer::DefaultSettings(*Machine().info);
  const uint8_t sawtooth[] = {0x00, 0x00, 0x80, 0x20, 0x00, 0x80, 0x20};  // the held song's first row
  std::copy(std::begin(sawtooth), std::end(sawtooth), settings.player.globals);
  Rendered rendered{RenderSheet("held.mid", kRate, MidiPlayer::kDefaultGainDb), {}};
  const RenderOutcome outcome = RenderMidi(Machine(), file, settings, [&rendered](const float* s, int n) {
    rendered.samples.insert(rendered.samples.end(), s, s + n);
    return true;
  });
  EXPECT_TRUE(outcome.ok) << outcome.error;
  return rendered;
}

TEST(PlotSpectrogram, HeldNoteShowsItsPitchAndHarmonicsFromASongOrAMidiFile) {
  const struct {
    const char* kind;
    Rendered rendered;
  } cases[] = {{"song", RenderedSheet(kHeldSong)}, {"MIDI file", RenderedMidiSheet()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ExpectA4AndItsHarmonics(c.rendered);
  }
}

TEST(PlotSpectrogram, SilenceDrawsNothing) {
  const SheetOptions options;
  const SheetSpectrogram data = SpectrogramOf(RenderedSheet(kSilentSong), options);
  ASSERT_FALSE(data.rowDb.empty());
  EXPECT_LE(*std::max_element(data.rowDb.begin(), data.rowDb.end()), -options.dbRange);
}

TEST(PlotSpectrogram, MarksEachPatternOfTheOrder) {
  const std::string text = ReadText(fs::path(PLOT_EXAMPLES) / "demo.song");
  const CompiledSong compiled = CompileSong(text, LayoutOf(*Machine().info));
  ASSERT_TRUE(compiled.errors.empty());
  const std::vector<SheetMark> marks = PatternMarks(compiled.song, text, kRate);
  const int64_t pattern = 32 * compiled.song.SamplesPerTick(kRate);  // the demo's first four are 32 rows
  const SheetMark expected[] = {
      {0, "pad"}, {pattern, "pluck"}, {2 * pattern, "pluck"}, {3 * pattern, "glide"}, {4 * pattern, "ending"}};
  ASSERT_EQ(marks.size(), std::size(expected));
  for (size_t k = 0; k < marks.size(); ++k) {
    EXPECT_EQ(marks[k].sample, expected[k].sample);
    EXPECT_EQ(marks[k].label, expected[k].label);
  }
}

// A sine on a bin of the sheet's frame at rate (so that its level reads without the window's
// scalloping), at levelDb below full scale, streamed to a sheet in render-sized blocks.
class SineStream {
 public:
  SineStream(int32_t rate, int bin, double levelDb) : period_(SpectrogramFrameSize(rate)) {
    hz_ = static_cast<double>(rate) * bin / period_;
    // bin whole cycles in a frame: the frame's samples repeat exactly, however long the stream.
    for (int i = 0; i < period_; ++i) {
      const double turns = static_cast<double>(static_cast<int64_t>(bin) * i % period_) / period_;
      cycle_.push_back(
          static_cast<float>(std::pow(10.0, levelDb / 20.0) * std::sin(2.0 * std::numbers::pi * turns)));
    }
  }
  double Hz() const { return hz_; }
  std::vector<float> Samples(int64_t count) {
    std::vector<float> samples(static_cast<size_t>(count));
    for (float& s : samples) s = cycle_[static_cast<size_t>(at_++ % period_)];
    return samples;
  }
  void Feed(SheetSummary* sheet, int64_t count) {
    constexpr int64_t kBlock = 512;
    for (int64_t done = 0; done < count; done += kBlock) {
      const std::vector<float> block = Samples(std::min(kBlock, count - done));
      sheet->Add(block.data(), static_cast<int64_t>(block.size()));
    }
  }

 private:
  int period_;
  double hz_;
  std::vector<float> cycle_;
  int64_t at_ = 0;
};

// The loudest row of a spectrogram's middle column, and its level.
struct Loudest {
  int row = -1;
  double db = -1e9;
};
Loudest LoudestRow(const SheetSpectrogram& data) {
  Loudest loudest;
  const int c = data.columns / 2;
  for (int row = 0; row < data.rows; ++row) {
    const double db = data.rowDb[static_cast<size_t>(row) * data.columns + c];
    if (db > loudest.db) loudest = {row, db};
  }
  return loudest;
}

// Hours of samples take the memory of minutes: past the samples a sheet keeps, what it holds
// stops growing, and the summary still shows the sine at its pitch and level.
// The web page's spectrogram of the demo song, through the engine's FFT, against tickhost's
// through FFTW: the same levels on the same rows, in the same colours. The transforms round
// differently (the engine's turns its twiddle factors in double from a float step): under a
// thousandth of a dB on a loud bin, up to about a twentieth on a quiet bin beside loud ones, where
// the rounding of the loud ones shows. A level on the edge of a colour step may fall either side.
TEST(PlotSpectrogram, TheEnginesTransformReadsAsFftwDoes) {
  Rendered rendered = RenderedSheet(ReadText(fs::path(PLOT_EXAMPLES) / "demo.song"));
  for (float& s : rendered.samples) s *= rendered.input.scale;
  const int64_t count = static_cast<int64_t>(rendered.samples.size());
  const SheetOptions options;
  const int columns = 400, rows = 300;
  const int frame = SpectrogramFrameSize(kRate);
  const Spectrogram fftw =
      SpectrogramMaker(MakeFftwTransform, frame, kRate).Make(rendered.samples.data(), count, columns);
  const Spectrogram engine =
      SpectrogramMaker(MakeEngineTransform, frame, kRate).Make(rendered.samples.data(), count, columns);
  const LogFrequencyRows axis(fftw, rows, options.minHz, kRate / 2.0);
  std::vector<float> fftwDb(rows), engineDb(rows);
  double worstDb = 0.0;
  int shown = 0, otherColour = 0;
  for (int c = 0; c < columns; ++c) {
    axis.Read(fftw.Column(c), fftwDb.data());
    axis.Read(engine.Column(c), engineDb.data());
    for (int row = 0; row < rows; ++row) {
      if (fftwDb[row] < -options.dbRange) continue;  // below the picture's range: drawn dark by both
      ++shown;
      worstDb = std::max(worstDb, std::fabs(static_cast<double>(engineDb[row] - fftwDb[row])));
      otherColour += LevelPixel(engineDb[row], options.dbRange) != LevelPixel(fftwDb[row], options.dbRange);
    }
  }
  ASSERT_GT(shown, columns * rows / 4);
  EXPECT_LT(worstDb, 0.25);
  EXPECT_LT(otherColour, shown / 1000);
}

TEST(PlotSummary, HoldsTheSameMemoryWhateverTheLength) {
  constexpr int32_t rate = 8000;  // small frames, so that hours of samples stream quickly
  SheetInput input;
  input.sampleRate = rate;
  SheetSummary sheet(input, SheetOptions{});
  SineStream sine(rate, 128, -20.0);  // 1000 Hz
  sine.Feed(&sheet, kSheetKeptSamples);
  const size_t kept = sheet.Bytes();
  EXPECT_GE(kept, kSheetKeptSamples * sizeof(float));  // up to here every sample is kept
  sine.Feed(&sheet, kSheetKeptSamples);
  const size_t summed = sheet.Bytes();
  EXPECT_LT(summed, kept / 2);
  // Six times as long again, nearly two and a half hours at this rate: not a byte more.
  for (int k = 0; k < 6; ++k) {
    sine.Feed(&sheet, kSheetKeptSamples);
    EXPECT_EQ(sheet.Bytes(), summed) << "after " << k + 3 << " times the kept samples";
  }
  const SheetSpectrogram data = SheetSpectrogramOf(sheet);
  const Loudest loudest = LoudestRow(data);
  ASSERT_GE(loudest.row, 0);
  // The row that holds 1000 Hz: rows are far narrower than a semitone here.
  EXPECT_NEAR(std::log2(data.rowHz[loudest.row] / sine.Hz()), 0.0, 1.0 / 24);
  EXPECT_NEAR(loudest.db, -20.0, 0.1);  // float sums over hours of frames stay within a tenth of a dB
}

// A long render that falls silent halfway: the summary's columns put the change where the kept
// samples would, within a column, in the waveform and in the spectrogram alike.
TEST(PlotSummary, PlacesWhatALongRenderHoldsInItsColumns) {
  constexpr int32_t rate = 8000;
  constexpr int64_t kHalf = 3 * kSheetKeptSamples / 2;
  SheetInput input;
  input.sampleRate = rate;
  SheetSummary sheet(input, SheetOptions{});
  SineStream sine(rate, 128, -20.0);
  sine.Feed(&sheet, kHalf);
  const std::vector<float> silence(4096, 0.0f);
  for (int64_t done = 0; done < kHalf; done += static_cast<int64_t>(silence.size()))
    sheet.Add(silence.data(), static_cast<int64_t>(silence.size()));
  const int columns = SheetSpectrumBox(SheetOptions{}, rate).width;
  std::vector<float> low, high;
  sheet.WaveColumns(columns, &low, &high);
  const SheetSpectrogram data = SheetSpectrogramOf(sheet);
  ASSERT_EQ(data.columns, columns);
  const int row = LoudestRow(data).row;
  // The last column holding sound, by either picture; the frames reach half a frame (64 ms, a
  // tenth of a column here) past the sound's end.
  int lastWave = -1, lastSpectrum = -1;
  for (int c = 0; c < columns; ++c) {
    if (high[c] > 0.05f) lastWave = c;
    if (data.rowDb[static_cast<size_t>(row) * columns + c] > -60.0f) lastSpectrum = c;
  }
  EXPECT_NEAR(high[0], 0.1f, 0.001f);
  EXPECT_NEAR(low[0], -0.1f, 0.001f);
  EXPECT_EQ(lastWave, columns / 2 - 1);
  EXPECT_NEAR(lastSpectrum, columns / 2 - 1, 1);
}

struct TitleCase {
  double peak, rms;
  const char* levels;
};

TEST(PlotTexts, TitleGivesTheLevelsOrSaysSilent) {
  const TitleCase cases[] = {
      {0.99999, 0.5, "peak 0.0 dBFS    RMS -6.0 dBFS"},  // a peak just under full scale rounds to 0.0
      {2.0, 1.0, "peak 6.0 dBFS    RMS 0.0 dBFS"},
      {0.1, 0.01, "peak -20.0 dBFS    RMS -40.0 dBFS"},
      {0.0, 0.0, "silent"},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.levels);
    EXPECT_EQ(SheetTitle("a.wav", kRate, 2 * kRate, c.peak, c.rms),
              std::string("a.wav    44100 Hz    2.00 s    ") + c.levels);
  }
}

struct TimeCase {
  double seconds;
  const char* caption;
  std::vector<std::string> firstTwoAndLast;
};

TEST(PlotTexts, LongSheetsLabelTimeAsAClock) {
  const TimeCase cases[] = {
      {1.5, "seconds", {"0.00", "0.10", "1.50"}},
      {20.0, "seconds", {"0", "2", "20"}},
      {600.0, "m:ss", {"0:00", "1:00", "10:00"}},
      {3 * 3600.0, "h:mm:ss", {"0:00:00", "0:15:00", "3:00:00"}},
      {20 * 3600.0, "h:mm:ss", {"0:00:00", "2:00:00", "20:00:00"}},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s");
    const SheetAxis axis = SheetTimeAxis(SheetOptions{}, kRate, c.seconds);
    EXPECT_EQ(axis.caption, c.caption);
    ASSERT_GE(axis.labels.size(), 3u);
    EXPECT_EQ(axis.labels[0].text, c.firstTwoAndLast[0]);
    EXPECT_EQ(axis.labels[1].text, c.firstTwoAndLast[1]);
    EXPECT_EQ(axis.labels.back().text, c.firstTwoAndLast[2]);
  }
}

// Labels stacked on the waveform's and the spectrogram's axes stand a line and a half of their
// 12-pixel font apart, at the lowest picture a command takes as at the usual one.
TEST(PlotTexts, StackedLabelsStandApartAtEveryHeight) {
  constexpr double kApart = 18.0;
  for (const int height : {kMinSheetHeight, 400, 900}) {
    for (const double minHz : {1.0, 20.0}) {
      SCOPED_TRACE(testing::Message() << "height " << height << ", from " << minHz << " Hz");
      SheetOptions options;
      options.height = height;
      options.minHz = minHz;
      const SheetAxis axes[] = {SheetLevelAxis(options, kRate), SheetFrequencyAxis(options, kRate)};
      for (const SheetAxis& axis : axes) {
        ASSERT_GE(axis.labels.size(), 2u);
        for (size_t k = 1; k < axis.labels.size(); ++k) {
          EXPECT_GE(std::fabs(axis.labels[k].at - axis.labels[k - 1].at), kApart)
              << axis.labels[k - 1].text << " and " << axis.labels[k].text;
        }
      }
    }
  }
}

struct Outcome {
  int code = -1;
  std::string err;
};

// A scratch folder per test, where the tools run and write.
class PictureFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "plot_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  Outcome Run(const char* binary, const std::string& arguments) {
    const std::string command =
        "cd '" + folder_.string() + "' && '" + binary + "' " + arguments + " >/dev/null 2>stderr.txt";
    const int status = std::system(command.c_str());
    Outcome run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadText(folder_ / "stderr.txt");
    fs::remove(folder_ / "stderr.txt");
    return run;
  }
  Outcome Plot(const std::string& arguments) { return Run(TICKHOST_BINARY, "plot " + arguments); }

  fs::path Path(const std::string& name) const { return folder_ / name; }

  void WriteSong(const std::string& name, const char* text) { std::ofstream(Path(name)) << text; }

  void WriteWav(const std::string& name, const std::vector<float>& samples, int channels) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(Path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
  }

  fs::path folder_;
};

struct PngLook {
  int width = 0;
  int height = 0;
  size_t colours = 0;  // distinct pixel values
};

PngLook LookAt(const fs::path& path) {
  PngLook look;
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    look.width = cairo_image_surface_get_width(image);
    look.height = cairo_image_surface_get_height(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::set<uint32_t> colours;
    for (int y = 0; y < look.height; ++y) {
      const auto* line = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      colours.insert(line, line + look.width);
    }
    look.colours = colours.size();
  }
  cairo_surface_destroy(image);
  return look;
}

TEST_F(PictureFiles, PngHasTheAskedSizeAndShowsTheSound) {
  WriteSong("held.song", kHeldSong);
  const Outcome run = Plot("held.song -o held.png --width 800 --height 500");
  ASSERT_EQ(run.code, 0) << run.err;
  const PngLook look = LookAt(Path("held.png"));
  EXPECT_EQ(look.width, 800);
  EXPECT_EQ(look.height, 500);
  // Text, guides, a waveform and a colour scale: far more than a blank sheet's one colour.
  EXPECT_GT(look.colours, 100u);
}

bool WellFormedXml(const std::string& text) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok;
}

// The pixel values of a PNG, 0xRRGGBB.
struct PngPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

PngPixels PixelsOf(const fs::path& path) {
  PngPixels pixels;
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(image);
    pixels.width = cairo_image_surface_get_width(image);
    pixels.height = cairo_image_surface_get_height(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < pixels.height; ++y) {
      const auto* line = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < pixels.width; ++x) pixels.rgb.push_back(line[x] & 0xffffffu);
    }
  }
  cairo_surface_destroy(image);
  return pixels;
}

// A sine between the 1k and 2k lines, at -20 dBFS: in the picture, the brightest row of the
// spectrogram stands where the labelled octaves put its frequency, higher frequencies higher up,
// in the colour the legend gives -20 dB.
TEST_F(PictureFiles, SineShowsAtItsPitchAndLevelInThePicture) {
  SineStream sine(kRate, 279, -20.0);  // 1502 Hz, on a bin of the frame
  WriteWav("sine.wav", sine.Samples(2 * kRate), 1);
  SheetOptions options;
  options.width = 800;
  options.height = 500;
  const Outcome run = Plot("sine.wav -o sine.png --width 800 --height 500");
  ASSERT_EQ(run.code, 0) << run.err;
  const PngPixels png = PixelsOf(Path("sine.png"));
  ASSERT_EQ(png.width, options.width);

  // The colour of each step of the scale: 32 steps over the 96 dB range.
  std::map<uint32_t, double> levelOf;
  for (int k = 0; k < 32; ++k)
    levelOf.emplace(LevelPixel(-options.dbRange * (1.0 - k / 31.0), options.dbRange),
                    -options.dbRange * (1.0 - k / 31.0));
  const SheetBox box = SheetSpectrumBox(options, kRate);
  const int x = box.x + box.width / 2;
  int brightest = -1;
  double brightestDb = -1e9;
  for (int y = box.y; y < box.y + box.height; ++y) {
    const auto level = levelOf.find(png.At(x, y));
    if (level != levelOf.end() && level->second > brightestDb) {
      brightest = y;
      brightestDb = level->second;
    }
  }
  ASSERT_GE(brightest, 0);

  const SheetAxis axis = SheetFrequencyAxis(options, kRate);
  double y1k = 0.0, y2k = 0.0;
  for (const SheetLabel& label : axis.labels) {
    if (label.text == "1k") y1k = label.at;
    if (label.text == "2k") y2k = label.at;
  }
  ASSERT_GT(y1k, 0.0);
  ASSERT_GT(y2k, 0.0);
  EXPECT_LT(y2k, y1k);  // the higher octave higher up
  // The axis is logarithmic between its octaves; a row is a thirtieth of an octave here, and the
  // window's main lobe fits in it.
  EXPECT_NEAR(brightest + 0.5, y1k + (y2k - y1k) * std::log2(sine.Hz() / 1000.0), 1.5);
  EXPECT_EQ(png.At(x, brightest), LevelPixel(-20.0, options.dbRange)) << brightestDb << " dB";
}

TEST_F(PictureFiles, VectorPicturesAreWellFormed) {
  WriteSong("held.song", kHeldSong);
  ASSERT_EQ(Plot("held.song -o held.svg").code, 0);
  const std::string svg = ReadText(Path("held.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_TRUE(WellFormedXml(svg));
  EXPECT_FALSE(WellFormedXml(svg.substr(0, svg.size() / 2)));  // the check can fail
  ASSERT_EQ(Plot("held.song -o held.pdf").code, 0);
  EXPECT_EQ(ReadText(Path("held.pdf")).substr(0, 5), "%PDF-");
}

TEST_F(PictureFiles, AudioFilesOfAnyLengthAndChannelsAreDrawn) {
  struct AudioCase {
    const char* name;
    std::vector<float> samples;
    int channels;
  };
  const AudioCase cases[] = {
      {"silent.wav", std::vector<float>(kRate, 0.0f), 1},
      {"empty.wav", {}, 1},
      {"stereo.wav", std::vector<float>(2 * kRate, 0.25f), 2},
  };
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWav(c.name, c.samples, c.channels);
    const Outcome run = Plot(std::string(c.name) + " -o out.png --width 640 --height 400");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(LookAt(Path("out.png")).width, 640);
  }
}

// render --plot draws from the samples it writes: the same sheet as plot's own render of the song,
// and a picture it cannot write is refused before any audio is written.
TEST_F(PictureFiles, RenderDrawsTheSheetOfWhatItWrote) {
  WriteSong("held.song", kHeldSong);
  const Outcome render = Run(TICKHOST_BINARY, "render held.song -q -o held.wav --plot rendered.png");
  ASSERT_EQ(render.code, 0) << render.err;
  ASSERT_EQ(Plot("held.song -o plotted.png").code, 0);
  const std::string rendered = ReadText(Path("rendered.png"));
  EXPECT_FALSE(rendered.empty());
  EXPECT_EQ(rendered, ReadText(Path("plotted.png")));

  const Outcome refused = Run(TICKHOST_BINARY, "render held.song -q -o other.wav --plot sheet.gif");
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("sheet.gif"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(Path("other.wav")));
}

// A MIDI file draws as its render sounds, and render --plot draws the same sheet of what it wrote.
TEST_F(PictureFiles, MidiFilesAreDrawnAsTheyRender) {
  std::ofstream(Path("held.mid"), std::ios::binary) << HeldMidiBytes();
  const Outcome run = Plot("held.mid -o small.png --width 800 --height 500 --set Strength=00");
  ASSERT_EQ(run.code, 0) << run.err;
  const PngLook look = LookAt(Path("small.png"));
  EXPECT_EQ(look.width, 800);
  EXPECT_EQ(look.height, 500);
  EXPECT_GT(look.colours, 100u);

  const Outcome render =
      Run(TICKHOST_BINARY, "render held.mid -q -o held.wav --set Strength=00 --plot rendered.png");
  ASSERT_EQ(render.code, 0) << render.err;
  ASSERT_EQ(Plot("held.mid -o plotted.png --set Strength=00").code, 0);
  const std::string rendered = ReadText(Path("rendered.png"));
  EXPECT_FALSE(rendered.empty());
  EXPECT_EQ(rendered, ReadText(Path("plotted.png")));

  WriteSong("held.song", kHeldSong);
  const Outcome refused = Plot("held.song -o out.png --polyphony 2");
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("apply to MIDI files only"), std::string::npos) << refused.err;
  std::ofstream(Path("cut.mid"), std::ios::binary) << HeldMidiBytes().substr(0, 20);
  const Outcome cut = Plot("cut.mid -o out.png");
  EXPECT_EQ(cut.code, 2);
  EXPECT_NE(cut.err.find("cut.mid: byte "), std::string::npos) << cut.err;
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

TEST_F(PictureFiles, RefusesWhatItCannotDraw) {
  struct RefusedCase {
    const char* arguments;
    const char* message;
  };
  std::ofstream(Path("notes.txt")) << "not audio, not a song\n";
  fs::create_directory(Path("folder"));
  WriteWav("tone.wav", std::vector<float>(1000, 0.1f), 1);
  const RefusedCase cases[] = {
      {"notes.txt -o out.png", "notes.txt: neither a song nor an audio file"},
      {"missing.wav -o out.png", "cannot read missing.wav: No such file or directory"},
      {"folder -o out.png", "folder: it is a folder"},
      {"tone.wav -o out.txt", "cannot tell the picture type of out.txt"},
      {"tone.wav -o out.png --db-range nan", "not a finite number"},
      {"tone.wav -o out.png --db-range 1", "--db-range"},
      {"tone.wav -o out.png --min-freq inf", "--min-freq"},
      {"tone.wav -o out.png --max-freq 30000", "the Nyquist frequency, 22050 Hz"},
      {"tone.wav -o out.png --min-freq 500 --max-freq 400", "lowest first"},
      {"tone.wav -o out.png --width 10", "--width"},
      {"tone.wav -o missing/out.png", "missing/out.png: "},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome run = Plot(c.arguments);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
  }
}

// What a wavetable synth reads back: the frames and the clm chunk's text.
struct WavetableFile {
  SF_INFO info{};
  std::vector<float> samples;
  std::string clm;
};

WavetableFile ReadWavetable(const fs::path& path) {
  WavetableFile file;
  SNDFILE* in = sf_open(path.c_str(), SFM_READ, &file.info);
  if (in == nullptr) return file;
  file.samples.resize(static_cast<size_t>(file.info.frames) * file.info.channels);
  sf_readf_float(in, file.samples.data(), file.info.frames);
  SF_CHUNK_INFO chunk{};
  std::snprintf(chunk.id, sizeof chunk.id, "clm ");
  chunk.id_size = 4;
  SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(in, &chunk);
  if (it != nullptr && sf_get_chunk_size(it, &chunk) == SF_ERR_NO_ERROR) {
    std::vector<char> data(chunk.datalen);
    chunk.data = data.data();
    sf_get_chunk_data(it, &chunk);
    file.clm.assign(data.data(), strnlen(data.data(), data.size()));
  }
  sf_close(in);
  return file;
}

// The share of a frame's energy above the cycle's highest harmonic: zero-padding adds none.
double EnergyAboveCycleHarmonics(const float* frame) {
  std::vector<float> in(frame, frame + kExportFrameSize);
  std::vector<fftwf_complex> out(kExportFrameSize / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(kExportFrameSize, in.data(), out.data(), FFTW_ESTIMATE);
  fftwf_execute(plan);
  fftwf_destroy_plan(plan);
  double above = 0.0;
  double total = 0.0;
  for (int b = 0; b <= kExportFrameSize / 2; ++b) {
    const double power = static_cast<double>(out[b][0]) * out[b][0] + static_cast<double>(out[b][1]) * out[b][1];
    total += power;
    if (b > kCycleHarmonics) above += power;
  }
  return total > 0.0 ? above / total : 0.0;
}

TEST_F(PictureFiles, WavetablesAreTheGeneratorsTables) {
  struct ExportCase {
    int strength, lowpass, first, last;
    const char* options;
  };
  const ExportCase cases[] = {
      {128, 128, 0, 254, ""},                             // the defaults: every Waveform
      {0, 128, 0, 0, "--strength 0 --first 0 --last 0"},  // a plain sawtooth, Nyquist bin included
      {100, 20, 120, 140, "--strength 100 --lowpass 20 --first 120 --last 140"},  // saws into pulses
  };
  const int step = kExportFrameSize / kCycleSize;
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome run = Run(WAVETABLES_BINARY, std::string(c.options) + " -o tables.wav --sheet tables.png");
    ASSERT_EQ(run.code, 0) << run.err;
    const WavetableFile file = ReadWavetable(Path("tables.wav"));
    const int frames = c.last - c.first + 1;
    EXPECT_EQ(file.info.channels, 1);
    EXPECT_EQ(file.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(file.info.frames, static_cast<sf_count_t>(frames) * kExportFrameSize);
    EXPECT_EQ(file.clm.substr(0, 8), "<!>2048 ");
    EXPECT_GT(LookAt(Path("tables.png")).colours, 10u);
    int16_t table[kCycleSize + 1];
    for (int f = 0; f < frames; ++f) {
      GenerateWavetable(table, c.first + f, c.strength, c.lowpass + 1);
      const float* frame = file.samples.data() + static_cast<size_t>(f) * kExportFrameSize;
      // Every eighth sample of the frame is a point of the cycle; float FFTs stay far within one
      // step of the 16-bit table.
      double worst = 0.0;
      for (int i = 0; i < kCycleSize; ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(frame[i * step]) * 32768.0 - table[i]));
      }
      EXPECT_LE(worst, 1.0) << "waveform " << c.first + f;
      EXPECT_LT(EnergyAboveCycleHarmonics(frame), 1e-9) << "waveform " << c.first + f;
    }
  }
}

bool NearColour(uint32_t pixel, const Rgb& c) {
  const double channels[] = {c.r, c.g, c.b};
  for (int k = 0; k < 3; ++k) {
    const int drawn = static_cast<int>(pixel >> (16 - 8 * k) & 0xffu);
    if (std::abs(drawn - static_cast<int>(std::lround(channels[k] * 255.0))) > 1)
      return false;  // cairo's rounding
  }
  return true;
}

// The sheet says what its panels show: levels beside every row, harmonic numbers under the last,
// and a colour legend from 0 dB down to -96 dB.
TEST_F(PictureFiles, WavetableSheetHasAxesLabelsAndALegend) {
  const WavetableSheetLayout layout = WavetableSheetLayoutOf(21);
  ASSERT_EQ(layout.columns, 16);
  ASSERT_EQ(layout.rows, 2);
  std::map<std::string, int> counts;
  for (const WavetableSheetLabel& label : layout.labels) {
    ++counts[label.text];
    EXPECT_GT(label.y, 0.0) << label.text;
    EXPECT_LT(label.y, layout.height) << label.text;
    EXPECT_GT(label.x, 0.0) << label.text;
    EXPECT_LT(label.x, layout.width) << label.text;
  }
  EXPECT_EQ(counts["+1"], 2);  // a row's cycle panel
  EXPECT_EQ(counts["-1"], 2);
  EXPECT_EQ(counts["0 dB"], 2);  // a row's spectrum panel
  EXPECT_EQ(counts["-96"], 3);   // and the legend's foot
  EXPECT_EQ(counts["128"], 16);  // under each column
  EXPECT_EQ(counts["harmonic"], 2);
  EXPECT_EQ(counts["-48"], 1);

  ASSERT_EQ(Run(WAVETABLES_BINARY, "--first 0 --last 20 -o tables.wav --sheet tables.png").code, 0);
  const PngPixels png = PixelsOf(Path("tables.png"));
  ASSERT_EQ(png.width, layout.width);
  ASSERT_EQ(png.height, layout.height);
  // The legend's colours, 0 dB at its top down to -96 dB at its foot.
  const int x = static_cast<int>(layout.legendX) + 6;
  for (int row = 0; row < layout.legendHeight; ++row) {
    const Rgb expected = LevelColour(1.0 - (row + 0.5) / layout.legendHeight);
    EXPECT_TRUE(NearColour(png.At(x, static_cast<int>(layout.legendTop) + row), expected)) << "legend row " << row;
  }
}

TEST_F(PictureFiles, WavetableExportRefusesBadRanges) {
  const char* const cases[] = {"--first 10 --last 9", "--strength 129", "--lowpass 0", "--last 255",
                               "--sheet tables.txt"};
  for (const char* options : cases) {
    SCOPED_TRACE(options);
    EXPECT_EQ(Run(WAVETABLES_BINARY, std::string(options) + " -o tables.wav").code, 2);
  }
}

// The names in the folder other than the given ones: a hidden temporary file left over shows here.
std::vector<std::string> OtherFiles(const fs::path& folder, const std::set<std::string>& known) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (known.count(name) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A write that fails leaves an existing picture or wavetable file as it was and no temporary file,
// with the system's reason. A limit on the size of files written (SIGXFSZ ignored) makes a regular
// file fail at the same byte every time, as a full disk would; /dev/full fails every write.
TEST_F(PictureFiles, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  WriteSong("held.song", kHeldSong);
  const std::set<std::string> known = {"held.song", "kept.png", "kept.svg", "kept.pdf",
                                       "kept.wav",  "full.png", "full.wav"};
  for (const char* name : {"kept.png", "kept.svg", "kept.pdf", "kept.wav"}) std::ofstream(Path(name)) << "old";
  fs::create_symlink("/dev/full", Path("full.png"));
  fs::create_symlink("/dev/full", Path("full.wav"));
  struct Failing {
    const char* binary;
    const char* arguments;
    bool limited;
    const char* message;
  };
  const Failing cases[] = {
      {TICKHOST_BINARY, "plot held.song -o kept.png", true, "tickhost: cannot write kept.png: File too large\n"},
      {TICKHOST_BINARY, "plot held.song -o kept.svg", true, "tickhost: cannot write kept.svg: File too large\n"},
      {TICKHOST_BINARY, "plot held.song -o kept.pdf", true, "tickhost: cannot write kept.pdf: File too large\n"},
      {TICKHOST_BINARY, "plot held.song -o full.png", false,
       "tickhost: cannot write full.png: No space left on device\n"},
      {TICKHOST_BINARY, "render held.song -q -o held.raw --plot full.png", false,
       "tickhost: cannot write full.png: No space left on device\n"},
      // The audio to /dev/null, which no file size limit counts, so that the picture fails.
      {TICKHOST_BINARY, "render held.song -q -o - -t raw --plot kept.png", true,
       "tickhost: cannot write kept.png: File too large\n"},
      {WAVETABLES_BINARY, "--last 3 -o kept.wav", true,
       "morvenda-wavetables: cannot write kept.wav: File too large\n"},
      {WAVETABLES_BINARY, "--last 3 -o full.wav", false,
       "morvenda-wavetables: cannot write full.wav: No space left on device\n"},
      {WAVETABLES_BINARY, "--last 3 -o tables.wav --sheet full.png", false,
       "morvenda-wavetables: cannot write full.png: No space left on device\n"},
  };
  for (const Failing& failing : cases) {
    SCOPED_TRACE(failing.arguments);
    const std::string limited =
        std::string("-c \"ulimit -f 8; trap '' XFSZ; exec '") + failing.binary + "' " + failing.arguments + "\"";
    const Outcome run = failing.limited ? Run("/bin/sh", limited) : Run(failing.binary, failing.arguments);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, failing.message);
    for (const char* name : {"kept.png", "kept.svg", "kept.pdf", "kept.wav"})
      EXPECT_TRUE(ReadText(Path(name)) == "old") << name;
    fs::remove(Path("held.raw"));  // the audio of render --plot, written before the picture
    fs::remove(Path("tables.wav"));
    EXPECT_EQ(OtherFiles(folder_, known), std::vector<std::string>{});
  }
}

// A picture or a wavetable file its user may not write is refused before anything is drawn or
// written, as shell redirection refuses it: root may write it, anyone else is told "Permission
// denied". Root, who runs CI, runs it as an unprivileged user too, so that the refusal is seen.
TEST_F(PictureFiles, RefusesAnOutputItsUserMayNotWriteAsTheShellDoes) {
  WriteSong("held.song", kHeldSong);
  struct Protected {
    const char* binary;
    const char* arguments;
    const char* file;  // mode 444, the user's own
    const char* tool;
  };
  const Protected cases[] = {
      {TICKHOST_BINARY, "plot held.song -o protected.png", "protected.png", "tickhost"},
      {WAVETABLES_BINARY, "--last 0 -o protected.wav", "protected.wav", "morvenda-wavetables"},
      {WAVETABLES_BINARY, "--last 0 -o tables.wav --sheet protected.png", "protected.png", "morvenda-wavetables"},
  };
  OtherUser other;
  bool refusalSeen = false;
  for (const OtherUser* user : UsersToRunAs(&other, TICKHOST_BINARY, folder_.string())) {
    SCOPED_TRACE(user == nullptr ? "as the test's user" : "as an unprivileged user");
    for (const Protected& c : cases) {
      SCOPED_TRACE(c.arguments);
      fs::remove(Path("tables.wav"));
      std::ofstream(Path(c.file)) << "old";
      fs::permissions(Path(c.file), static_cast<fs::perms>(0444));
      if (user != nullptr) {
        ASSERT_EQ(chown(Path(c.file).c_str(), user->uid, user->gid), 0);
      }
      const bool shellWrites = RunShellAs(user, folder_.string(), std::string(": 2>/dev/null >>") + c.file) == 0;
      EXPECT_EQ(shellWrites, user == nullptr && geteuid() == 0);
      const int code = RunShellAs(user, folder_.string(),
                                  std::string("'") + c.binary + "' " + c.arguments + " >/dev/null 2>stderr.txt");
      const std::string err = ReadText(Path("stderr.txt"));
      fs::remove(Path("stderr.txt"));
      if (shellWrites) {
        EXPECT_EQ(code, 0) << err;
        EXPECT_NE(ReadText(Path(c.file)), "old");
      } else {
        refusalSeen = true;
        EXPECT_EQ(code, 2);
        EXPECT_EQ(err, std::string(c.tool) + ": cannot write " + c.file + ": Permission denied\n");
        EXPECT_TRUE(ReadText(Path(c.file)) == "old");
        EXPECT_FALSE(fs::exists(Path("tables.wav"))) << "nothing written";
      }
      fs::remove(Path(c.file));
    }
  }
  if (!refusalSeen) GTEST_SKIP() << "root may write any file, and no unprivileged user could run the tools here";
}

// Every output is checked before anything is drawn or written, with tickhost's words; the
// wavetables are WAV only, since their clm chunk and float frames are WAV's.
TEST_F(PictureFiles, RefusesOutputsItCannotWriteBeforeWritingAny) {
  fs::create_directory(Path("taken.png"));
  struct BadOutput {
    const char* binary;
    const char* arguments;
    const char* message;
  };
  const char* const kWavOnly = ": the wavetables are a WAV file; name it .wav, or - for standard output\n";
  const BadOutput cases[] = {
      {TICKHOST_BINARY, "plot -o taken.png", "tickhost: cannot write taken.png: it is a folder\n"},
      {WAVETABLES_BINARY, "--last 0 -o tables.wav --sheet taken.png",
       "morvenda-wavetables: cannot write taken.png: it is a folder\n"},
      {WAVETABLES_BINARY, "--last 0 -o tables.wav --sheet missing/sheet.png",
       "morvenda-wavetables: cannot write missing/sheet.png: the folder missing does not exist\n"},
      {WAVETABLES_BINARY, "--last 0 -o missing/tables.wav",
       "morvenda-wavetables: cannot write missing/tables.wav: the folder missing does not exist\n"},
      {WAVETABLES_BINARY, "--last 0 -o tables.flac", "morvenda-wavetables: cannot write tables.flac"},
      {WAVETABLES_BINARY, "--last 0 -o tables.raw", "morvenda-wavetables: cannot write tables.raw"},
      {WAVETABLES_BINARY, "--last 0 -o tables", "morvenda-wavetables: cannot write tables"},
  };
  for (const BadOutput& bad : cases) {
    SCOPED_TRACE(bad.arguments);
    const Outcome run = Run(bad.binary, bad.arguments);
    EXPECT_EQ(run.code, 2);
    const std::string message = bad.message;
    EXPECT_EQ(run.err, message.back() == '\n' ? message : message + kWavOnly);
    EXPECT_EQ(OtherFiles(folder_, {"taken.png"}), std::vector<std::string>{});
  }
}

// The wavetables go to standard output as a WAV file, the same bytes as a file gets.
TEST_F(PictureFiles, WavetablesGoToAPipe) {
  const Outcome piped =
      Run("/bin/sh", std::string("-c \"'") + WAVETABLES_BINARY + "' --last 3 -o - | cat >piped.wav\"");
  EXPECT_EQ(piped.err, "");
  ASSERT_EQ(Run(WAVETABLES_BINARY, "--last 3 -o file.wav").code, 0);
  const std::string file = ReadText(Path("file.wav"));
  EXPECT_TRUE(ReadText(Path("piped.wav")) == file) << ReadText(Path("piped.wav")).size() << " bytes";
  EXPECT_EQ(ReadWavetable(Path("piped.wav")).info.frames, 4 * kExportFrameSize);
}

}  // namespace
