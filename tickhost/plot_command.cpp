// tickhost plot: the picture sheet of a song (rendered in memory, pattern boundaries marked), of a
// MIDI file (rendered in memory) or of any audio file libsndfile reads (mixed to mono).
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "tickhost/command.h"
#include "tickhost/command_input.h"
#include "tickhost/midi_options.h"
#include "tickhost/midi_render.h"
#include "tickhost/modules.h"
#include "tickhost/picture_kind.h"
#include "tickhost/renderer.h"
#include "tickhost/song_sheet.h"
#include "tickhost/song_source.h"

namespace {

// Draws one picture from whatever the input turns out to be. SetUpPlot ties the command line to a
// shared PlotOptions and returns a callable that starts RunPlot once parsing is done. RunPlot
// checks the output, reads the input and fills a single SheetInput by one of three paths: a song
// render, a MIDI render or a decoded audio file. The pictures module then draws that SheetInput,
// so all the samples are held in memory before drawing starts. Functions that return an exit code
// separate bad input from a failed render.
constexpr int32_t kMinRate = 8000;
constexpr int32_t kMaxRate = 192000;
constexpr int kMixBlockFrames = 4096;

// The rate applies only to songs and MIDI files, which are rendered; an audio file keeps the rate
// in its own header.
struct PlotOptions {
  std::string input;
  std::string output;
  std::string machine;
  int32_t rate = 44100;
  SheetOptions sheet;
  MidiOptions midi;
  // Not filled by the parser: the callable from SetUpPlot sets it just before RunPlot.
  bool midiOptionGiven = false;
};

// Neither a song nor a MIDI file: libsndfile reads it from its start, through the descriptor
// already open, which only a regular file allows once its first bytes are read.
bool ReadAudio(const std::string& path, const InputFile& opened, SheetInput* input) {
  if (!opened.Regular() || lseek(opened.Descriptor(), 0, SEEK_SET) != 0) {
    PrintError(path + ": neither a song nor a MIDI file; plot reads audio from a regular file, not a pipe");
    return false;
  }
  // libsndfile wants the format field zeroed before it opens a file for reading, hence the braces.
  SF_INFO info{};
  // SF_FALSE leaves the descriptor's ownership with opened, so sf_close does not close it a second
  // time.
  SNDFILE* file = sf_open_fd(opened.Descriptor(), SFM_READ, &info, SF_FALSE);
  if (file == nullptr) {
    // There is no handle to ask after a failed open; a null argument gives the library's last open
    // error.
    PrintError(path + ": neither a song nor an audio file libsndfile reads (" + sf_strerror(nullptr) + ")");
    return false;
  }
  // Closes the handle on every return below, which also keeps it valid for the sf_error check
  // after the loop.
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, sf_close);
  input->name = std::filesystem::path(path).filename().string();
  input->sampleRate = info.samplerate;
  input->scale = 1.0f;
  const int channels = info.channels;
  // Reads are counted in frames but the buffer in floats: a stereo file needs 4096 * 2 = 8192 of
  // them.
  std::vector<float> block(static_cast<size_t>(kMixBlockFrames) * channels);
  for (;;) {
    // Zero frames means the end of the data or a read error alike; sf_error after the loop tells
    // the two apart.
    const sf_count_t frames = sf_readf_float(file, block.data(), kMixBlockFrames);
    if (frames <= 0) break;
    for (sf_count_t f = 0; f < frames; ++f) {
      float sum = 0.0f;
      // Frames are interleaved: in stereo, frame 3 takes elements 6 and 7. Samples of 0.5 and -0.1
      // sum to 0.4 and are stored as their mean, 0.2.
      for (int c = 0; c < channels; ++c) sum += block[static_cast<size_t>(f) * channels + c];
      input->samples.push_back(sum / static_cast<float>(channels));
    }
  }
  if (sf_error(file) != SF_ERR_NO_ERROR) {
    PrintError(path + ": " + sf_strerror(file));
    return false;
  }
  return true;
}

// Renders through render(sink) into the sheet's samples; returns an exit code, a failed render
// being an internal failure, told after the input's label.
int RenderInto(const std::string& label, SheetInput* input,
               const std::function<RenderOutcome(const SampleSink&)>& render) {
  // The sink appends each block and returns true, so it never stops the render itself.
  const RenderOutcome outcome = render([input](const float* s, int n) {
    input->samples.insert(input->samples.end(), s, s + n);
    return true;
  });
  if (!outcome.ok) {
    PrintError(label + ": " + outcome.error);
    return kExitFailure;
  }
  return kExitOk;
}

// Returns an exit code: the song's errors are bad input, a failed render an internal failure.
int RenderInMemory(const PlotOptions& options, const SongSource& source, SheetInput* input) {
  MachineLibrary library;
  Song song;
  if (!OpenSong(source, options.machine, &library, &song)) return kExitBadInput;
  *input = SongSheet(source.label, source.text, song, options.rate, song.gainDb);
  // The sheet must be assigned before this call: the assignment replaces the whole of input, and
  // made afterwards it would throw away the samples just rendered.
  return RenderInto(source.label, input, [&](const SampleSink& sink) {
    return RenderSong(library, song, RenderSettings{options.rate}, sink);
  });
}

// A MIDI file rendered as `render FILE.mid` renders it, at the MIDI player's default gain.
int RenderMidiInMemory(const PlotOptions& options, const std::string& bytes, SheetInput* input) {
  MidiFile file;
  if (!ParseMidiWithinLimit(options.input, bytes, "draws", &file)) return kExitBadInput;
  MachineLibrary library;
  // The machine is loaded before the MIDI settings are made, because MakeMidiSettings takes its
  // description from library.info.
  if (!LoadMachine(options.machine, &library)) return kExitBadInput;
  MidiRenderSettings settings;
  settings.sampleRate = options.rate;
  if (!MakeMidiSettings(options.midi, *library.info, &settings)) return kExitBadInput;
  *input = RenderSheet(options.input, options.rate, MidiPlayer::kDefaultGainDb);
  return RenderInto(options.input, input,
                    [&](const SampleSink& sink) { return RenderMidi(library, file, settings, sink); });
}

// The picture path and the pictures module are checked before any input is read, so a bad output
// name does not cost a whole render first.
int RunPlot(const PlotOptions& options) {
  std::string error;
  if (!CheckPicturePath(options.output, &error)) {
    PrintError(error);
    return kExitBadInput;
  }
  const PicturesModule* pictures = OpenPicturesModule();
  if (pictures == nullptr) return kExitBadInput;
  SheetInput input;
  CommandInput read;
  // kStayOpen keeps an input of neither kind open in read.other, which ReadAudio then rewinds and
  // decodes.
  if (!ReadCommandInput(options.input, OtherInputs::kStayOpen, &read)) return kExitBadInput;
  const bool midi = read.kind == InputKind::kMidi;
  // This covers audio files too: MIDI options are refused for everything but a MIDI file.
  if (!midi && !NoMidiOptionsForASong(options.midiOptionGiven)) return kExitBadInput;
  if (read.kind != InputKind::kOther) {
    const int code =
        midi ? RenderMidiInMemory(options, read.midi, &input) : RenderInMemory(options, read.song, &input);
    if (code != kExitOk) return code;
  } else if (!ReadAudio(options.input, read.other, &input)) {
    return kExitBadInput;
  }
  // Checked this late because the sample rate of an audio file is known only once ReadAudio has
  // run.
  const std::string wrong = CheckSheetOptions(options.sheet, input.sampleRate);
  if (!wrong.empty()) {
    PrintError((options.input.empty() ? std::string("demo") : options.input) + ": " + wrong);
    return kExitBadInput;
  }
  if (!pictures->drawSheet(input, options.sheet, options.output, &error)) {
    PrintError(error);
    return kExitBadInput;  // the sheet's options are checked: what is left is an unwritable file
  }
  return kExitOk;
}

}  // namespace

// The parser writes through references into the shared options, so something must keep them alive
// until parsing ends. The returned callable shares their ownership and does that, provided the
// caller holds it until then.
CommandRun SetUpPlot(CLI::App& command) {
  auto options = std::make_shared<PlotOptions>();
  SheetOptions& sheet = options->sheet;
  command.add_option(
      "input", options->input,
      "song file, MIDI file (.mid) or audio file libsndfile reads (default: the built-in demo song)");
  command.add_option("-o,--output", options->output, "picture file: .png, .svg or .pdf")->required();
  command.add_option("--width", sheet.width, "picture width in pixels")
      ->check(CLI::Range(kMinSheetWidth, kMaxSheetSide))
      ->capture_default_str();
  command.add_option("--height", sheet.height, "picture height in pixels")
      ->check(CLI::Range(kMinSheetHeight, kMaxSheetSide))
      ->capture_default_str();
  command.add_option("--db-range", sheet.dbRange, "the spectrogram's colours span 0 dB down to minus this")
      ->check(kFiniteNumber & CLI::Range(kMinDbRange, kMaxDbRange))
      ->capture_default_str();
  command.add_option("--min-freq", sheet.minHz, "lowest frequency shown, in Hz")
      ->check(kFiniteNumber & CLI::Range(kMinSheetHz, static_cast<double>(kMaxRate)))
      ->capture_default_str();
  // No captured default here: the upper limit depends on the input's rate, so the description says
  // it in words.
  command.add_option("--max-freq", sheet.maxHz, "highest frequency shown, in Hz (default: the Nyquist frequency)")
      ->check(kFiniteNumber & CLI::Range(kMinSheetHz, static_cast<double>(kMaxRate)));
  command.add_option("-r,--rate", options->rate, "sample rate a song is rendered at, in Hz")
      ->check(CLI::Range(kMinRate, kMaxRate))
      ->capture_default_str();
  AddMachineOption(command, &options->machine);
  const std::vector<CLI::Option*> midi = AddMidiOptions(command, &options->midi);
  return [options, midi] {
    // Which options were given can be asked only after parsing, so it happens inside the callable.
    options->midiOptionGiven = AnyGiven(midi);
    return RunPlot(*options);
  };
}
