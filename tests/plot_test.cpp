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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hostkit/machine_library.h"
#include "tests/midi_bytes.h"
#include "tickhost/midi_render.h"
#include "tickhost/picture_sheet.h"
#include "tickhost/renderer.h"
#include "tickhost/song.h"
#include "tickhost/song_sheet.h"
#include "tickhost/wavetable_export.h"
#include "wavetable/wavetable_generator.h"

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

// The song rendered in memory as tickhost plot does, ready for the sheet.
SheetInput RenderedSheet(const std::string& text) {
  const CompiledSong compiled = CompileSong(text, LayoutOf(*Machine().info));
  EXPECT_TRUE(compiled.errors.empty());
  SheetInput input;
  input.sampleRate = kRate;
  input.scale = 1.0f / 32768.0f;
  const RenderSettings settings{kRate, 0.0};  // no release tail: every column holds the note
  const RenderOutcome outcome = RenderSong(Machine(), compiled.song, settings, [&input](const float* s, int n) {
    input.samples.insert(input.samples.end(), s, s + n);
    return true;
  });
  EXPECT_TRUE(outcome.ok) << outcome.error;
  return input;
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
void ExpectA4AndItsHarmonics(const SheetInput& input) {
  const SheetSpectrogram data = SheetSpectrogramOf(input, SheetOptions{});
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

TEST(PlotSpectrogram, HeldNoteShowsItsPitchAndHarmonics) { ExpectA4AndItsHarmonics(RenderedSheet(kHeldSong)); }

// The same held note as a MIDI file: key 45 for two seconds at 120 bpm.
std::string HeldMidiBytes() {
  return AsText(MidiBytes(0, 480, {Track({Event(0, {0x90, 45, 127}), Event(1920, {0x80, 45, 0}), EndOfTrack()})}));
}

TEST(PlotSpectrogram, HeldMidiNoteShowsItsPitchAndHarmonics) {
  const std::string bytes = HeldMidiBytes();
  MidiFile file;
  MidiFileError error;
  ASSERT_TRUE(ReadMidiFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &file, &error));
  MidiRenderSettings settings;
  settings.sampleRate = kRate;
  settings.tailLimitSeconds = 0.0;
  settings.player = MidiPlayer::DefaultSettings(*Machine().info);
  const uint8_t sawtooth[] = {0x00, 0x00, 0x80, 0x20, 0x00, 0x80, 0x20};  // the held song's first row
  std::copy(std::begin(sawtooth), std::end(sawtooth), settings.player.globals);
  SheetInput input = RenderSheet("held.mid", kRate, MidiPlayer::kDefaultGainDb);
  const RenderOutcome outcome = RenderMidi(Machine(), file, settings, [&input](const float* s, int n) {
    input.samples.insert(input.samples.end(), s, s + n);
    return true;
  });
  ASSERT_TRUE(outcome.ok) << outcome.error;
  ExpectA4AndItsHarmonics(input);
}

TEST(PlotSpectrogram, SilenceDrawsNothing) {
  const SheetInput input = RenderedSheet(kSilentSong);
  const SheetOptions options;
  const SheetSpectrogram data = SheetSpectrogramOf(input, options);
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

TEST_F(PictureFiles, WavetableExportRefusesBadRanges) {
  const char* const cases[] = {"--first 10 --last 9", "--strength 129", "--lowpass 0", "--last 255",
                               "--sheet tables.txt"};
  for (const char* options : cases) {
    SCOPED_TRACE(options);
    EXPECT_EQ(Run(WAVETABLES_BINARY, std::string(options) + " -o tables.wav").code, 2);
  }
}

}  // namespace
