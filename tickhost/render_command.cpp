// tickhost render: plays a song (or the built-in demo) or a MIDI file on the machine and writes the audio.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "conductor/conductor.h"
#include "hostkit/presets.h"
#include "hostkit/printable_text.h"
#include "hostkit/tuning_message.h"
#include "tickhost/audio_writer.h"
#include "tickhost/command.h"
#include "tickhost/command_input.h"
#include "tickhost/midi_options.h"
#include "tickhost/midi_render.h"
#include "tickhost/modules.h"
#include "tickhost/output_file.h"
#include "tickhost/pictures/picture_kind.h"
#include "tickhost/pictures/song_sheet.h"
#include "tickhost/song_source.h"
#include "tickhost/tuning_source.h"

namespace {

// Turns a song or a MIDI file into one audio file and, on request, a picture of the same samples,
// in a single pass. SetUpRender ties the command line to a shared RenderOptions and returns a
// callable that starts RunRender after parsing. RunRender reads the input and hands it to the song
// path or the MIDI path; each loads the machine, applies tuning and preset, settles the
// destination and wraps its renderer in a RenderCall. WriteRender runs that call, feeding every
// block to the picture and the audio writer. The global stopSignal is read throughout WriteRender,
// so a stop is told apart from a failure.
constexpr int32_t kMinRate = 8000;
constexpr int32_t kMaxRate = 192000;
constexpr double kProgressDelaySeconds = 1.0;  // quick renders show no progress at all
// At most about ten redraws a second, however small the rendered blocks are.
constexpr double kProgressIntervalSeconds = 0.1;

using Clock = std::chrono::steady_clock;

// A stop signal ends the render at its next block; the unfinished file is removed and tickhost
// exits with 128 + the signal's number, as a shell reports a signal.
int Stopped() {
  PrintError(std::string("stopped by ") + strsignal(stopSignal) + "; nothing was written");
  // SIGINT is signal 2, so Ctrl-C gives exit code 130.
  return 128 + stopSignal;
}

// An empty string stands for an option not given, and each user of the field picks the fallback.
// The two Given flags are not filled by the parser but by the callable SetUpRender returns, just
// before RunRender.
struct RenderOptions {
  std::string song;
  std::string output;
  std::string machine;
  int32_t rate = 44100;
  std::string format;  // empty: float, or pcm24 for FLAC
  std::string type;    // empty: from the output's extension
  double gainDb = 0.0;
  double tailSeconds = 30.0;
  bool quiet = false;
  std::string plot;      // empty: no picture sheet
  std::string tuning;    // a .scl file; empty: the song's own tuning
  std::string keyboard;  // a .kbm file for the tuning
  std::string preset;    // a factory preset's name; empty: the song's own
  MidiOptions midi;
  bool midiOptionGiven = false;
  bool gainGiven = false;
};

// The keys must stay the same as the IsMember list of --format, and those of kTypes the same as
// the list of --type: ChooseOutput looks them up with at(), which throws on an unknown key.
const std::map<std::string, SampleFormat> kFormats = {
    {"float", SampleFormat::kFloat}, {"pcm16", SampleFormat::kPcm16}, {"pcm24", SampleFormat::kPcm24}};
const std::map<std::string, Container> kTypes = {
    {"wav", Container::kWav}, {"flac", Container::kFlac}, {"raw", Container::kRaw}};
// Indexed by the numeric value of Container, as kFormatNames is by SampleFormat, so the order here
// must follow the order of the enumerators.
const char* const kTypeNames[] = {"WAV", "FLAC", "raw"};
const char* const kFormatNames[] = {"float", "pcm16", "pcm24"};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A progress line on a terminal, for renders that take long enough to wonder about.
class ProgressLine {
 public:
  ProgressLine(bool enabled, int32_t rate) : enabled_(enabled), rate_(rate), start_(Clock::now()) {}
  ~ProgressLine() { Clear(); }

  void Show(int64_t done, int64_t songSamples) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    // Both waits must have passed: after a line drawn at 1.00 s, a call at 1.05 s returns here and
    // one at 1.10 s draws again.
    if (Seconds(now - start_) < kProgressDelaySeconds || Seconds(now - last_) < kProgressIntervalSeconds) return;
    last_ = now;
    const double seconds = static_cast<double>(done) / rate_;
    if (done <= songSamples) {
      // With 66150 of 132300 samples done at 44100 Hz this shows 50% and 1.5 of 3.0 s. The
      // carriage return goes back to the start of the line, and the escape sequence erases what a
      // longer earlier text left behind.
      std::fprintf(stderr, "\rrendering %3d%%  %.1f of %.1f s\x1b[K", static_cast<int>(100 * done / songSamples),
                   seconds, static_cast<double>(songSamples) / rate_);
    } else {
      // Counts past the song's own length belong to the release tail. Its length is not known
      // beforehand, so there is no percentage, and the seconds shown include the song.
      std::fprintf(stderr, "\rrendering the release tail  %.1f s\x1b[K", seconds);
    }
    shown_ = true;
  }

  void Clear() {
    // Prints nothing unless a line is showing, so the destructor can call it again after an
    // explicit Clear.
    if (shown_) std::fprintf(stderr, "\r\x1b[K");
    shown_ = false;
  }

 private:
  bool enabled_;
  int32_t rate_;
  Clock::time_point start_;
  Clock::time_point last_{};
  bool shown_ = false;
};

// Chooses the output's name, container and format; prints why not when they do not fit together.
bool ChooseOutput(const RenderOptions& options, const SongSource& source, AudioDestination* destination) {
  // Without -o the file goes into the current folder: a stem of tune gives tune.wav.
  destination->path = options.output.empty() ? source.stem + ".wav" : options.output;
  destination->sampleRate = options.rate;
  destination->gainDb = options.gainDb;
  const bool toStdout = destination->path == "-";
  // An explicit --type wins, even over a file name with another extension; standard output has no
  // name to go by and falls back to raw.
  if (!options.type.empty()) {
    destination->container = kTypes.at(options.type);
  } else if (toStdout) {
    destination->container = Container::kRaw;
  } else if (!ContainerOf(destination->path, &destination->container)) {
    PrintError("cannot tell the file type of " + destination->path +
               "; name it .wav, .flac or .raw, or give --type");
    return false;
  }
  if (toStdout && isatty(STDOUT_FILENO)) {
    PrintError("standard output is a terminal; send the audio to a file or a pipe");
    return false;
  }
  // Reached only with an explicit --type wav, since standard output defaults to raw.
  if (toStdout && destination->container == Container::kWav) {
    PrintError("standard output takes --type flac or raw: a WAV header needs a seekable file");
    return false;
  }
  const bool flac = destination->container == Container::kFlac;
  destination->format =
      !options.format.empty() ? kFormats.at(options.format) : (flac ? SampleFormat::kPcm24 : SampleFormat::kFloat);
  // Only an explicit --format float gets here, because FLAC without --format has just been given
  // pcm24.
  if (flac && destination->format == SampleFormat::kFloat) {
    PrintError("FLAC holds PCM only; give --format pcm16 or pcm24");
    return false;
  }
  return true;
}

// Writes to stderr, which keeps the text out of the audio when that goes to standard output.
void PrintSummary(const AudioDestination& destination, const RenderOutcome& outcome, const LevelStats& stats,
                  double renderSeconds, double tailLimit) {
  // A double, so that the sample counts below divide without truncation: 441000 song samples and
  // 22050 tail samples at 44100 Hz print as 10.50 s, 10.00 s and 0.50 s.
  const double rate = destination.sampleRate;
  const double seconds = static_cast<double>(outcome.songSamples + outcome.tailSamples) / rate;
  const std::string name = destination.path == "-" ? "standard output" : PrintableText(destination.path);
  std::fprintf(stderr, "%s: %.2f s (%.2f s song, %.2f s release tail), %d Hz mono %s %s\n", name.c_str(), seconds,
               outcome.songSamples / rate, outcome.tailSamples / rate, destination.sampleRate,
               kFormatNames[static_cast<int>(destination.format)],
               kTypeNames[static_cast<int>(destination.container)]);
  // The file's own levels: a PCM file holds its clipped samples at full scale.
  std::string over;
  // The same count means different things by format: float samples over full scale are kept as
  // they are, PCM ones have been clipped.
  if (stats.overFullScale > 0) {
    over = destination.format == SampleFormat::kFloat
               ? " (over full scale)"
               : " (" + std::to_string(stats.overFullScale) + " samples clipped)";
  }
  // The floor of one microsecond avoids a division by zero. 10.5 s of audio rendered in 0.5 s
  // prints as 21x.
  std::fprintf(stderr, "peak %.1f dBFS%s, RMS %.1f dBFS, rendered %.0fx faster than real time\n", stats.PeakDb(),
               over.c_str(), stats.RmsDb(), seconds / std::max(renderSeconds, 1e-6));
  if (outcome.tailCut) {
    std::fprintf(stderr, "note: the release tail was cut at the %g s limit (--tail)\n", tailLimit);
  }
}

// --preset names a factory preset, and the machine takes them; prints why not.
bool CheckPreset(const std::string& name, const MachineLibrary& library) {
  // The machine is checked before the name, so with an unsuitable machine the user is not sent
  // looking for a better preset name.
  if (!TakesPresets(LayoutOf(*library.info))) {
    PrintError(library.path + ": the machine's global parameters are not the factory presets' (" +
               std::string(kPresetParameterNames.front()) + " to " + kPresetParameterNames.back() + ")");
    return false;
  }
  if (FindPreset(name) == nullptr) {
    PrintError("no factory preset is called " + QuotedSongText(name) + "; the presets are: " + PresetNames());
    return false;
  }
  return true;
}

// Changes the song itself, so it must run before anything is derived from the song. With neither
// option given the song stays as it was opened; on false the caller must give up, as the tuning
// may already be applied.
bool ChooseTuningAndPreset(const RenderOptions& options, const MachineLibrary& library, Song* song) {
  if (!options.tuning.empty()) {
    Tuning tuning;
    if (!LoadTuningOption(options.tuning, options.keyboard, library, &tuning)) return false;
    ApplyTuning(tuning, &song->attributes);
  }
  if (options.preset.empty()) return true;
  // CheckPreset comes first so that SetPreset sees only a known name and a machine that takes
  // presets.
  return CheckPreset(options.preset, library) && SetPreset(LayoutOf(*library.info), options.preset, true, song);
}

// A MIDI file's --tuning becomes the player's base tuning, which the file's tuning messages replace;
// --preset is checked here and applied under the --set values.
bool ChooseMidiTuningAndPreset(const RenderOptions& options, const MachineLibrary& library,
                               MidiRenderSettings* settings) {
  if (!options.tuning.empty()) {
    Tuning tuning;
    if (!LoadTuningOption(options.tuning, options.keyboard, library, &tuning)) return false;
    // A MIDI render has no Song whose attributes could carry the tuning, so it travels in the
    // settings.
    settings->tuning = TuningOffsetsOf(tuning);
  }
  return options.preset.empty() || CheckPreset(options.preset, library);
}

// Renders through render(sink, progress) into the destination, then commits it and reports.
// sheet, when not null, is the picture drawn of the samples after the audio is written.
using RenderCall = std::function<RenderOutcome(const SampleSink&, const RenderProgress&)>;
// A problem found before the first block returns kExitBadInput, one during or after the render
// kExitFailure, and a stop signal its own code. The sheet and options.plot must agree: callers
// pass a sheet exactly when a plot path was given.
int WriteRender(const RenderOptions& options, const AudioDestination& destination, const RenderCall& render,
                SheetInput* sheet) {
  std::string error;
  // Every output is checked before the render: a picture that cannot be written stops it here.
  if (!options.plot.empty() &&
      (!CheckPicturePath(options.plot, &error) || !CheckOutputPath(options.plot, &error))) {
    PrintError(error);
    return kExitBadInput;
  }
  const PicturesModule* pictures = sheet != nullptr ? OpenPicturesModule() : nullptr;
  if (sheet != nullptr && pictures == nullptr) return kExitBadInput;
  // Created before the render, from a sheet that describes the input; the samples reach it block
  // by block through Add.
  const std::unique_ptr<SheetDrawing> drawing =
      sheet != nullptr ? pictures->newSheet(*sheet, SheetOptions{}) : nullptr;
  // Installed before the output is opened, so a signal during opening or writing goes through
  // Stopped and the clean-up of the unfinished file.
  CatchStopSignals();
  AudioWriter writer;
  if (!writer.Open(destination, &error)) {
    // The signal is asked about first here and after the render and the commit: a stop can itself
    // make the step fail, and would then be reported as a file error.
    if (stopSignal != 0) return Stopped();
    PrintError(error);
    return kExitBadInput;
  }

  const Clock::time_point start = Clock::now();
  // The line rewrites itself with control codes, so it is shown only when stderr is a terminal,
  // not in a log.
  ProgressLine progress(!options.quiet && isatty(STDERR_FILENO), options.rate);
  const RenderOutcome outcome = render(
      [&](const float* samples, int count) {
        if (drawing != nullptr) drawing->Add(samples, count);
        // The flag is read for each block, and a stop skips the write. Either a stop or a failed
        // write returns false, which ends the render.
        return stopSignal == 0 && writer.Write(samples, count);
      },
      [&progress](int64_t done, int64_t total) { progress.Show(done, total); });
  // Cleared before any message is printed, or the message would begin on the progress line.
  progress.Clear();
  if (stopSignal != 0) return Stopped();  // the writer's destructor removes the unfinished file
  if (!outcome.ok) {
    // An empty error means that the renderer had nothing to say itself and the sink refused a
    // block, so the reason lies with the writer.
    PrintError(outcome.error.empty() ? writer.Error() : outcome.error);
    return kExitFailure;
  }
  // Until this succeeds the output counts as unfinished.
  if (!writer.Commit(&error)) {
    if (stopSignal != 0) return Stopped();
    PrintError(error);
    return kExitFailure;
  }
  // Taken before the picture is drawn, so the speed in the summary covers rendering and writing
  // the audio only.
  const double renderSeconds = Seconds(Clock::now() - start);
  // The audio is already committed here: if the picture fails, the exit code reports a failure but
  // the audio file stays.
  if (drawing != nullptr && !drawing->Draw(options.plot, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  const LevelStats& stats = writer.Stats();
  // Warnings show under --quiet too: it silences only the summary and the progress.
  if (stats.overFullScale > 0 && destination.format != SampleFormat::kFloat) {
    // The peak before clipping is the useful figure, since the file's own peak stops at full
    // scale. At +2.5 dBFS, for example, the gain has to come down by at least 2.5 dB.
    std::fprintf(stderr,
                 "warning: %lld samples clipped at full scale (the render peaks at %+.1f dBFS); lower --gain\n",
                 static_cast<long long>(stats.overFullScale), stats.UnclippedPeakDb());
  } else if (stats.overFullScale > 0) {
    std::fprintf(stderr,
                 "warning: %lld samples over full scale (peak %+.1f dBFS), kept in the float file; "
                 "players and converters may clip them; lower --gain\n",
                 static_cast<long long>(stats.overFullScale), stats.PeakDb());
  }
  if (!options.quiet) PrintSummary(destination, outcome, stats, renderSeconds, options.tailSeconds);
  return kExitOk;
}

// The order matters: the tuning and preset change the song, then the longest length and the sheet
// are worked out from the changed song.
int RunSongRender(const RenderOptions& options, const SongSource& source) {
  if (!NoMidiOptionsForASong(options.midiOptionGiven)) return kExitBadInput;
  MachineLibrary library;
  Song song;
  // The command line's tuning and preset win over the song's.
  if (!OpenSong(source, options.machine, &library, &song, options.tuning.empty())) return kExitBadInput;
  if (!ChooseTuningAndPreset(options, library, &song)) return kExitBadInput;
  const RenderSettings settings{options.rate, options.tailSeconds};
  AudioDestination destination;
  if (!ChooseOutput(options, source, &destination)) return kExitBadInput;
  // Added to the --gain that ChooseOutput stored: a song at 2 dB with --gain -3 is written at -1
  // dB. The sheet below is given this sum, so it must be made afterwards.
  destination.gainDb += song.gainDb;
  destination.maxSamples = LongestRender(song, settings);
  // The sheet sums up the samples as they are written, so the picture needs no second render.
  SheetInput sheet = SongSheet(source.label, source.text, song, options.rate, destination.gainDb);
  // The lambda refers to locals of this function, which is sound because WriteRender calls it
  // before returning and does not keep it.
  return WriteRender(
      options, destination,
      [&](const SampleSink& sink, const RenderProgress& progress) {
        return RenderSong(library, song, settings, sink, progress);
      },
      options.plot.empty() ? nullptr : &sheet);
}

int RunMidiRender(const RenderOptions& options, const std::string& bytes) {
  MidiFile file;
  if (!ParseMidiWithinLimit(options.song, bytes, "renders", &file)) return kExitBadInput;
  MachineLibrary library;
  if (!LoadMachine(options.machine, &library)) return kExitBadInput;
  MidiRenderSettings settings;
  settings.sampleRate = options.rate;
  settings.tailLimitSeconds = options.tailSeconds;
  if (!ChooseMidiTuningAndPreset(options, library, &settings)) return kExitBadInput;
  // A copy, because options is const and the preset has to be added to the MIDI options.
  MidiOptions midi = options.midi;
  // ChooseMidiTuningAndPreset has already turned away unknown names, so the lookup finds a preset.
  if (!options.preset.empty()) midi.preset = FindPreset(options.preset);
  if (!MakeMidiSettings(midi, *library.info, &settings)) return kExitBadInput;
  // There is no song here; ChooseOutput needs only the stem, which for music/tune.mid is tune.
  SongSource source;
  source.label = options.song;
  source.stem = std::filesystem::path(options.song).stem().string();
  AudioDestination destination;
  if (!ChooseOutput(options, source, &destination)) return kExitBadInput;
  destination.maxSamples = LongestMidiRender(file, settings);
  // The plug-in's level unless told otherwise: a MIDI file sounds as the plug-in plays it.
  if (!options.gainGiven) destination.gainDb = MidiPlayer::kDefaultGainDb;
  SheetInput sheet = RenderSheet(options.song, options.rate, destination.gainDb);
  return WriteRender(
      options, destination,
      [&](const SampleSink& sink, const RenderProgress& progress) {
        return RenderMidi(library, file, settings, sink, progress);
      },
      options.plot.empty() ? nullptr : &sheet);
}

int RunRender(const RenderOptions& options) {
  CommandInput input;
  // kAreSongs means that whatever is not MIDI is treated as a song, so two paths are enough below.
  if (!ReadCommandInput(options.song, OtherInputs::kAreSongs, &input)) return kExitBadInput;
  return input.kind == InputKind::kMidi ? RunMidiRender(options, input.midi) : RunSongRender(options, input.song);
}

}  // namespace

// The options live in a shared object because the parser writes into them after this function has
// returned. The returned callable is what keeps them alive, so the caller must hold it until
// parsing is over.
CommandRun SetUpRender(CLI::App& command) {
  auto options = std::make_shared<RenderOptions>();
  command.add_option("song", options->song,
                     "song file or MIDI file (.mid) to play (default: the built-in demo song)");
  command.add_option("-o,--output", options->output,
                     "output file: .wav, .flac or .raw, or - for standard output (default: the song's name "
                     "with .wav, in the current folder)");
  command.add_option("-r,--rate", options->rate, "sample rate in Hz")
      ->check(CLI::Range(kMinRate, kMaxRate))
      ->capture_default_str();
  command
      .add_option("-f,--format", options->format,
                  "sample format: float, pcm16 or pcm24 (default: float; "
                  "pcm24 for FLAC)")
      ->check(CLI::IsMember({"float", "pcm16", "pcm24"}));
  command
      .add_option("-t,--type", options->type,
                  "container: wav, flac or raw (default: from the extension; raw "
                  "for standard output)")
      ->check(CLI::IsMember({"wav", "flac", "raw"}));
  AddGainOption(command, &options->gainDb);
  // Fetched by name to extend its help text and to count its uses later; AddGainOption must have
  // run first, since CLI11 throws when no such option exists.
  CLI::Option* gain = command.get_option("--gain");
  gain->description(gain->get_description() + "; a MIDI file's default is -12, the LV2 plug-in's");
  AddTailOption(command, &options->tailSeconds);
  AddMachineOption(command, &options->machine);
  command.add_option("--plot", options->plot,
                     "also draw the render's waveform and spectrogram into this picture: .png, .svg or .pdf");
  CLI::Option* tuning = command.add_option(
      "--tuning", options->tuning,
      "play in the tuning of this 12-note Scala scale (.scl), instead of the song's tuning and attributes 0-11; "
      "a MIDI file starts in it, and its tuning messages replace it");
  // needs makes the parser refuse --keyboard without --tuning, so a keyboard map never arrives
  // without a scale.
  command.add_option("--keyboard", options->keyboard, "a Scala keyboard map (.kbm) for --tuning")->needs(tuning);
  command.add_option("--preset", options->preset,
                     "start from this factory preset's seven sound values, over the song's first row and preset, "
                     "or under a MIDI file's --set values (tickhost info --presets lists them)");
  command.add_flag("-q,--quiet", options->quiet, "print errors and warnings only: no summary, no progress");
  // MIDI files only.
  const std::vector<CLI::Option*> midi = AddMidiOptions(command, &options->midi);
  return [options, midi, gain] {
    options->midiOptionGiven = AnyGiven(midi);
    // Asks whether the option was used, not what it holds: --gain 0 equals the default value, yet
    // for a MIDI file it must mean 0 dB and not the plug-in's level.
    options->gainGiven = gain->count() > 0;
    return RunRender(*options);
  };
}
