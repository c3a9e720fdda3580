// tickhost plot: the picture sheet of a song (rendered, pattern boundaries marked), of a MIDI file
// (rendered) or of any audio file libsndfile reads (mixed to mono), summed up as the samples come.
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "conductor/conductor.h"
#include "tickhost/command.h"
#include "tickhost/command_input.h"
#include "tickhost/midi_options.h"
#include "tickhost/midi_render.h"
#include "tickhost/modules.h"
#include "tickhost/output_file.h"
#include "tickhost/pictures/picture_kind.h"
#include "tickhost/pictures/song_sheet.h"
#include "tickhost/song_source.h"

namespace {

constexpr int32_t kMinRate = 8000;
constexpr int32_t kMaxRate = 192000;
constexpr int kMixBlockFrames = 4096;

struct PlotOptions {
  std::string input;
  std::string output;
  std::string machine;
  int32_t rate = 44100;
  SheetOptions sheet;
  MidiOptions midi;
  bool midiOptionGiven = false;
};

// The sheet of input, waiting for its samples; null after printing why the options cannot draw it.
std::unique_ptr<SheetDrawing> NewSheet(const PlotOptions& options, const PicturesModule& pictures,
                                       const SheetInput& input) {
  const std::string wrong = CheckSheetOptions(options.sheet, input.sampleRate);
  if (!wrong.empty()) {
    PrintError((options.input.empty() ? std::string("demo") : options.input) + ": " + wrong);
    return nullptr;
  }
  return pictures.newSheet(input, options.sheet);
}

// Neither a song nor a MIDI file: libsndfile reads it from its start, through the descriptor
// already open, which only a regular file allows once its first bytes are read. Returns an exit
// code: what cannot be read, or drawn with the options, is bad input.
int ReadAudio(const PlotOptions& options, const PicturesModule& pictures, const InputFile& opened,
              std::unique_ptr<SheetDrawing>* sheet) {
  const std::string& path = options.input;
  if (!opened.Regular() || lseek(opened.Descriptor(), 0, SEEK_SET) != 0) {
    PrintError(path + ": neither a song nor a MIDI file; plot reads audio from a regular file, not a pipe");
    return kExitBadInput;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(opened.Descriptor(), SFM_READ, &info, SF_FALSE);
  if (file == nullptr) {
    PrintError(path + ": neither a song nor an audio file libsndfile reads (" + sf_strerror(nullptr) + ")");
    return kExitBadInput;
  }
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, sf_close);
  SheetInput input;
  input.name = std::filesystem::path(path).filename().string();
  input.sampleRate = info.samplerate;
  *sheet = NewSheet(options, pictures, input);
  if (*sheet == nullptr) return kExitBadInput;
  const int channels = info.channels;
  std::vector<float> block(static_cast<size_t>(kMixBlockFrames) * channels);
  std::vector<float> mono(kMixBlockFrames);
  for (;;) {
    const sf_count_t frames = sf_readf_float(file, block.data(), kMixBlockFrames);
    if (frames <= 0) break;
    for (sf_count_t f = 0; f < frames; ++f) {
      float sum = 0.0f;
      for (int c = 0; c < channels; ++c) sum += block[static_cast<size_t>(f) * channels + c];
      mono[f] = sum / static_cast<float>(channels);
    }
    (*sheet)->Add(mono.data(), frames);
  }
  if (sf_error(file) != SF_ERR_NO_ERROR) {
    PrintError(path + ": " + sf_strerror(file));
    return kExitBadInput;
  }
  return kExitOk;
}

// Renders through render(sink) into the sheet as the samples come; returns an exit code, a failed
// render being an internal failure, told after the input's label.
int RenderInto(const std::string& label, SheetDrawing& sheet,
               const std::function<RenderOutcome(const SampleSink&)>& render) {
  const RenderOutcome outcome = render([&sheet](const float* s, int n) {
    sheet.Add(s, n);
    return true;
  });
  if (!outcome.ok) {
    PrintError(label + ": " + outcome.error);
    return kExitFailure;
  }
  return kExitOk;
}

// Returns an exit code: the song's errors are bad input, a failed render an internal failure.
int RenderSongSheet(const PlotOptions& options, const PicturesModule& pictures, const SongSource& source,
                    std::unique_ptr<SheetDrawing>* sheet) {
  MachineLibrary library;
  Song song;
  if (!OpenSong(source, options.machine, &library, &song)) return kExitBadInput;
  *sheet = NewSheet(options, pictures, SongSheet(source.label, source.text, song, options.rate, song.gainDb));
  if (*sheet == nullptr) return kExitBadInput;
  return RenderInto(source.label, **sheet, [&](const SampleSink& sink) {
    return RenderSong(library, song, RenderSettings{options.rate}, sink);
  });
}

// A MIDI file rendered as `render FILE.mid` renders it, at the MIDI player's default gain.
int RenderMidiSheet(const PlotOptions& options, const PicturesModule& pictures, const std::string& bytes,
                    std::unique_ptr<SheetDrawing>* sheet) {
  MidiFile file;
  if (!ParseMidiWithinLimit(options.input, bytes, "draws", &file)) return kExitBadInput;
  MachineLibrary library;
  if (!LoadMachine(options.machine, &library)) return kExitBadInput;
  MidiRenderSettings settings;
  settings.sampleRate = options.rate;
  if (!MakeMidiSettings(options.midi, *library.info, &settings)) return kExitBadInput;
  *sheet = NewSheet(options, pictures, RenderSheet(options.input, options.rate, MidiPlayer::kDefaultGainDb));
  if (*sheet == nullptr) return kExitBadInput;
  return RenderInto(options.input, **sheet,
                    [&](const SampleSink& sink) { return RenderMidi(library, file, settings, sink); });
}

int RunPlot(const PlotOptions& options) {
  std::string error;
  // The picture's name and place before the render, so that a bad one costs no rendering.
  if (!CheckPicturePath(options.output, &error) || !CheckOutputPath(options.output, &error)) {
    PrintError(error);
    return kExitBadInput;
  }
  const PicturesModule* pictures = OpenPicturesModule();
  if (pictures == nullptr) return kExitBadInput;
  std::unique_ptr<SheetDrawing> sheet;
  CommandInput read;
  if (!ReadCommandInput(options.input, OtherInputs::kStayOpen, &read)) return kExitBadInput;
  const bool midi = read.kind == InputKind::kMidi;
  if (!midi && !NoMidiOptionsForASong(options.midiOptionGiven)) return kExitBadInput;
  const int code = midi                            ? RenderMidiSheet(options, *pictures, read.midi, &sheet)
                   : read.kind == InputKind::kSong ? RenderSongSheet(options, *pictures, read.song, &sheet)
                                                   : ReadAudio(options, *pictures, read.other, &sheet);
  if (code != kExitOk) return code;
  if (!sheet->Draw(options.output, &error)) {
    PrintError(error);
    return kExitFailure;  // the options and the path are checked: what is left is the writing (a full disk)
  }
  return kExitOk;
}

}  // namespace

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
  command.add_option("--max-freq", sheet.maxHz, "highest frequency shown, in Hz (default: the Nyquist frequency)")
      ->check(kFiniteNumber & CLI::Range(kMinSheetHz, static_cast<double>(kMaxRate)));
  command.add_option("-r,--rate", options->rate, "sample rate a song is rendered at, in Hz")
      ->check(CLI::Range(kMinRate, kMaxRate))
      ->capture_default_str();
  AddMachineOption(command, &options->machine);
  const std::vector<CLI::Option*> midi = AddMidiOptions(command, &options->midi);
  return [options, midi] {
    options->midiOptionGiven = AnyGiven(midi);
    return RunPlot(*options);
  };
}
