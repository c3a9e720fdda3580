// tickhost play: plays a song (or the built-in demo) or a MIDI file through the sound server or card, with the
// position and a level meter on a terminal, and with --watch the song read again as it is saved.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "hostkit/printable_text.h"
#include "tickhost/audio_writer.h"
#include "tickhost/command.h"
#include "tickhost/command_input.h"
#include "tickhost/decibels.h"
#include "tickhost/midi_options.h"
#include "tickhost/modules.h"
#include "tickhost/pictures/picture_kind.h"
#include "tickhost/play/audio_output.h"
#include "tickhost/play/file_watch.h"
#include "tickhost/play/midi_play.h"
#include "tickhost/play/play_engine.h"
#include "tickhost/play/play_terminal.h"
#include "tickhost/song_source.h"

namespace {

constexpr int32_t kMinRate = 8000;
constexpr int32_t kMaxRate = 192000;
constexpr int kRefreshMs = 50;       // the status line and the keys
constexpr int kSettleMs = 40;        // a save's events arrive together; read once they stop
constexpr int kLeadInCallbacks = 2;  // the server puts the connections in place meanwhile
constexpr double kLeadInLimitSeconds = 1.0;
constexpr double kMeterFallDbPerRefresh = 1.5;
// The audio thread is called even while paused; this long without a call, the server or the
// device has gone (a JACK server that shuts down closes its clients without a word to them).
constexpr double kStallSeconds = 2.0;
// An arrow key's step in a MIDI file, which has no patterns: long enough to get somewhere, short
// enough that the silent render up to the place is quick.
constexpr int64_t kMidiJumpSeconds = 10;

struct PlayOptions {
  std::string input;
  std::string machine;
  std::string backend;
  std::string device;
  std::string start;
  int32_t rate = 0;
  double gainDb = 0.0;
  double tailSeconds = 30.0;
  bool listDevices = false;
  bool watch = false;
  bool loop = false;
  MidiOptions midi;
  bool midiOptionGiven = false;
  bool gainGiven = false;
};

int ListDevices(const PlayOptions& options, const PlayModule& sound) {
  std::vector<std::string> notes;
  const std::vector<AudioDevice> devices = sound.listOutputDevices(options.backend, &notes);
  for (const AudioDevice& device : devices) {
    std::printf("%-5s %3d  %s  (%d channel%s%s)%s\n", device.backend.c_str(), device.index, device.name.c_str(),
                device.channels, device.channels == 1 ? "" : "s",
                device.preferredRate > 0 ? (", " + std::to_string(device.preferredRate) + " Hz").c_str() : "",
                device.isDefault ? "  default" : "");
  }
  for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
  if (devices.empty()) {
    PrintError("no audio output devices");
    return kExitBadInput;
  }
  return kExitOk;
}

// What the session drives, a song or a MIDI file: the engine's commands and what it shows.
class Playback {
 public:
  virtual ~Playback() = default;
  virtual void Start() = 0;  // the first sample with the next callback
  virtual void SetPaused(bool paused) = 0;
  virtual bool Paused() const = 0;
  virtual void Jump(int direction) = 0;  // an arrow key: -1 back, 1 forward
  virtual void ReadAgain() = 0;          // --watch: the input was saved
  // Frees what the callback let go of; a message when it took over a re-read input.
  virtual std::string News() = 0;
  virtual void Describe(StatusView* view) = 0;  // the place and the times
  virtual bool Finished() const = 0;
  virtual bool TailCut() const = 0;  // finished at the --tail limit while still sounding
  virtual float TakePeak() = 0;
  virtual float OverallPeak() const = 0;
  virtual double PlayedSeconds() const = 0;
  virtual int64_t CallbackCount() const = 0;
  virtual std::string Label() const = 0;
};

// What a song's and a MIDI file's playback answer alike, from their engine.
template <class Engine>
class EnginePlayback : public Playback {
 public:
  explicit EnginePlayback(Engine& engine) : engine_(engine) {}
  void Start() override { engine_.Start(); }
  void SetPaused(bool paused) override { engine_.SetPaused(paused); }
  bool Paused() const override { return engine_.Paused(); }
  bool Finished() const override { return engine_.Position().finished; }
  bool TailCut() const override { return engine_.Position().tailCut; }
  float TakePeak() override { return engine_.TakePeak(); }
  float OverallPeak() const override { return engine_.OverallPeak(); }
  double PlayedSeconds() const override {
    return static_cast<double>(engine_.Position().playedSamples) / engine_.SampleRate();
  }
  int64_t CallbackCount() const override { return engine_.CallbackCount(); }
  std::string Label() const override { return engine_.Current().label; }

 protected:
  Engine& engine_;
};

class SongPlayback final : public EnginePlayback<PlayEngine> {
 public:
  SongPlayback(const PlayOptions& options, const MachineLibrary& library, PlayEngine& engine)
      : EnginePlayback(engine), options_(options), library_(library) {}
  void Jump(int direction) override { engine_.Jump(direction); }
  void ReadAgain() override;
  std::string News() override;
  void Describe(StatusView* view) override;

 private:
  const PlayOptions& options_;
  const MachineLibrary& library_;
  int replacements_ = 0;
};

// Reads the song again; when it compiles, the new script is handed over, else the errors show.
void SongPlayback::ReadAgain() {
  SongSource source;
  Song song;
  if (!ReadSongSource(options_.input, &source) || !CompileForMachine(source, library_, &song)) {
    std::fprintf(stderr, "%s: still playing the song as it was\n", PrintableText(options_.input).c_str());
    return;
  }
  engine_.Replace(std::make_unique<PlayScript>(
      ScriptFromSong(std::move(song), source.label, *library_.info, engine_.SampleRate(), options_.gainDb)));
}

std::string SongPlayback::News() {
  engine_.Reclaim();
  const int taken = engine_.Replacements();
  if (taken == replacements_) return "";
  replacements_ = taken;
  return TakeoverNews(engine_.Current(), engine_.ReplacedAtStep(), engine_.ReplacedHow());
}

void SongPlayback::Describe(StatusView* view) {
  const PlayScript& script = engine_.Current();
  const PlayPosition position = engine_.Position();
  view->sections = static_cast<int>(script.sections.size());
  view->section = position.section;
  view->tail = position.tail;
  if (!position.tail && position.section < view->sections) {
    const PlaySection& at = script.sections[static_cast<size_t>(position.section)];
    view->name = at.name;
    view->rows = at.rows;
    view->row = position.row;
  }
  view->seconds = static_cast<double>(position.songSample) / engine_.SampleRate();
  view->songSeconds = static_cast<double>(script.songSamples) / engine_.SampleRate();
}

// A MIDI file read compiled at the settings' rate, with the options' gain and looping.
std::unique_ptr<MidiScript> MidiScriptOf(const PlayOptions& options, const MidiRenderSettings& settings,
                                         const MidiFile& file) {
  const double gainDb = options.gainGiven ? options.gainDb : MidiPlayer::kDefaultGainDb;
  return std::make_unique<MidiScript>(ScriptFromMidi(file, settings, options.input, gainDb, options.loop));
}

// Reads and compiles a MIDI file at the rate; prints why not.
std::unique_ptr<MidiScript> ReadMidiScript(const PlayOptions& options, const MidiRenderSettings& settings,
                                           MidiFile* file) {
  if (!ReadMidiWithinLimit(options.input, "plays", file)) return nullptr;
  return MidiScriptOf(options, settings, *file);
}

class MidiPlayback final : public EnginePlayback<MidiPlayEngine> {
 public:
  MidiPlayback(const PlayOptions& options, const MachineLibrary& library, const MidiRenderSettings& settings,
               MidiFile file, MidiPlayEngine& engine)
      : EnginePlayback(engine),
        options_(options),
        library_(library),
        settings_(settings),
        file_(std::move(file)) {}
  void Jump(int direction) override;
  void ReadAgain() override;
  std::string News() override;
  void Describe(StatusView* view) override;

 private:
  const PlayOptions& options_;
  const MachineLibrary& library_;
  MidiRenderSettings settings_;
  MidiFile file_;  // the file playing, for the beat shown
  int replacements_ = 0;
  std::string news_;
};

void MidiPlayback::Jump(int direction) {
  std::string error;
  if (!engine_.JumpBy(library_, direction * kMidiJumpSeconds * engine_.SampleRate(), &error)) PrintError(error);
}

void MidiPlayback::ReadAgain() {
  MidiFile file;
  std::unique_ptr<MidiScript> script = ReadMidiScript(options_, settings_, &file);
  std::string error;
  if (!script) {
    std::fprintf(stderr, "%s: still playing the file as it was\n", PrintableText(options_.input).c_str());
  } else if (!engine_.Prepare(library_, std::move(script), engine_.Position().fileFrame, true, &error)) {
    PrintError(error);
  } else {
    file_ = std::move(file);
    news_ = options_.input + ": read again; playing on from " +
            ClockText(static_cast<double>(engine_.Position().fileFrame) / engine_.SampleRate());
  }
}

std::string MidiPlayback::News() {
  engine_.Reclaim();
  const int taken = engine_.Replacements();
  if (taken == replacements_) return "";
  replacements_ = taken;
  std::string news;
  news.swap(news_);  // a jump's takeover says nothing
  return news;
}

void MidiPlayback::Describe(StatusView* view) {
  const MidiPosition position = engine_.Position();
  view->tail = position.tail;
  view->seconds = static_cast<double>(position.fileFrame) / engine_.SampleRate();
  view->songSeconds = static_cast<double>(engine_.Current().songFrames) / engine_.SampleRate();
  view->beat = MidiBeat(file_, view->seconds);
}

// The control thread's side while the audio plays: keys, saves, the status line and messages.
class Session {
 public:
  Session(const PlayOptions& options, Playback& playback, AudioOutput& output)
      : options_(options), playback_(playback), output_(output) {}

  // Runs until the song ends, q, a stop signal or a failed stream; the exit code.
  int Run();

 private:
  void Keys();
  void Saves(bool ready);
  void ShowStatus();
  void ClearStatus();
  bool Stalled(std::string* error);
  void Message(const std::string& text);  // a line above the status line

  const PlayOptions& options_;
  Playback& playback_;
  AudioOutput& output_;
  bool interactive_ = false;
  RawTerminal terminal_;
  FileWatch watch_;
  bool saveSeen_ = false;
  std::chrono::steady_clock::time_point lastSave_;
  double meterDb_ = kSilentMeterDb;
  bool statusShown_ = false;
  bool quit_ = false;
  int64_t lastCallbacks_ = -1;
  std::chrono::steady_clock::time_point lastCallbackSeen_;
};

bool Session::Stalled(std::string* error) {
  const auto now = std::chrono::steady_clock::now();
  const int64_t callbacks = playback_.CallbackCount();
  if (callbacks != lastCallbacks_) {
    lastCallbacks_ = callbacks;
    lastCallbackSeen_ = now;
    return false;
  }
  if (now - lastCallbackSeen_ < std::chrono::duration<double>(kStallSeconds)) return false;
  *error = BackendTitle(output_.Device().backend) + " device \"" + output_.Device().name +
           "\" stopped asking for audio (the server or the device has gone)";
  return true;
}

void Session::ClearStatus() {
  if (statusShown_) std::fprintf(stderr, "\r\x1b[K");
  statusShown_ = false;
}

void Session::Message(const std::string& text) {
  ClearStatus();
  std::fprintf(stderr, "%s\n", PrintableText(text).c_str());
}

void Session::Keys() {
  char bytes[64];
  const ssize_t got = read(STDIN_FILENO, bytes, sizeof(bytes));
  if (got <= 0) return;
  for (PlayKey key : ParseKeys(std::string_view(bytes, static_cast<size_t>(got)))) {
    switch (key) {
      case PlayKey::kPause: playback_.SetPaused(!playback_.Paused()); break;
      case PlayKey::kBack: playback_.Jump(-1); break;
      case PlayKey::kForward: playback_.Jump(1); break;
      case PlayKey::kQuit: quit_ = true; break;
    }
  }
}

void Session::Saves(bool ready) {
  using Clock = std::chrono::steady_clock;
  if (ready && watch_.Saved()) {
    saveSeen_ = true;
    lastSave_ = Clock::now();
  }
  if (!saveSeen_ || Clock::now() - lastSave_ < std::chrono::milliseconds(kSettleMs)) return;
  saveSeen_ = false;
  ClearStatus();
  playback_.ReadAgain();
}

void Session::ShowStatus() {
  StatusView view;
  playback_.Describe(&view);
  meterDb_ =
      std::max(AmplitudeDb<double>(playback_.TakePeak(), kSilentMeterDb), meterDb_ - kMeterFallDbPerRefresh);
  view.levelDb = meterDb_;
  view.paused = playback_.Paused();
  std::string line = StatusLine(view);
  // A line that wraps could not be drawn over again.
  const int width = TerminalWidth(STDERR_FILENO);
  if (width > 1 && static_cast<int>(line.size()) >= width) line.resize(static_cast<size_t>(width - 1));
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  statusShown_ = true;
}

int Session::Run() {
  interactive_ = isatty(STDIN_FILENO) && isatty(STDERR_FILENO) && terminal_.Enter(STDIN_FILENO);
  std::string error;
  if (options_.watch && !watch_.Watch(options_.input, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  int code = kExitOk;
  while (!quit_ && stopSignal == 0) {
    pollfd fds[2] = {{interactive_ ? STDIN_FILENO : -1, POLLIN, 0}, {watch_.Descriptor(), POLLIN, 0}};
    poll(fds, 2, kRefreshMs);
    if (fds[0].revents & POLLIN) Keys();
    if (options_.watch) Saves((fds[1].revents & POLLIN) != 0);
    const std::string news = playback_.News();
    if (!news.empty()) Message(news);
    if (output_.Failed(&error) || Stalled(&error)) {
      Message("tickhost: " + error);
      code = kExitFailure;
      break;
    }
    if (playback_.Finished()) break;
    if (interactive_) ShowStatus();
  }
  ClearStatus();
  terminal_.Restore();
  return stopSignal != 0 ? 128 + stopSignal : code;
}

void PrintSummary(const Playback& playback, const AudioOutput& output, double tailLimit) {
  const int64_t underruns = output.Underruns();
  std::fprintf(stderr, "%s: %s %s on %s \"%s\" at %d Hz (%d-frame buffers), peak %.1f dBFS, %lld underrun%s\n",
               PrintableText(playback.Label()).c_str(), playback.Finished() ? "played" : "stopped after",
               ClockText(playback.PlayedSeconds()).c_str(), BackendTitle(output.Device().backend).c_str(),
               output.Device().name.c_str(), output.Rate(), output.BufferFrames(),
               AmplitudeDb<double>(playback.OverallPeak(), kSilentMeterDb), static_cast<long long>(underruns),
               underruns == 1 ? "" : "s");
  if (playback.TailCut())
    std::fprintf(stderr, "note: the release tail was cut at the %g s limit (--tail)\n", tailLimit);
}

// Lets the audio run a few callbacks of silence so that the server has made its connections
// before the first sample of the song.
void LeadIn(const Playback& playback) {
  const int64_t from = playback.CallbackCount();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLeadInLimitSeconds);
  while (playback.CallbackCount() < from + kLeadInCallbacks && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

template <typename Engine>
void Feed(float* out, int frames, int channels, void* engine) {
  static_cast<Engine*>(engine)->Process(out, frames, channels);
}

// The output opened for engine, which its callback feeds; prints why not.
template <typename Engine>
bool OpenOutput(const PlayOptions& options, Engine* engine, AudioOutput* output) {
  OutputRequest request;
  request.backend = options.backend;
  request.device = options.device;
  request.rate = options.rate;
  std::string error;
  if (!output->Open(request, Feed<Engine>, engine, &error)) {
    PrintError(error);
    return false;
  }
  return true;
}

// Starts the stream, plays until the end or a stop, and reports; the exit code.
int PlayThrough(const PlayOptions& options, Playback& playback, AudioOutput& output) {
  std::string error;
  if (!output.Start(&error)) {
    PrintError(error);
    return kExitBadInput;
  }
  LeadIn(playback);
  playback.Start();
  Session session(options, playback, output);
  const int code = session.Run();
  output.Stop();
  PrintSummary(playback, output, options.tailSeconds);
  return code;
}

int PlaySong(const PlayOptions& options, const PlayModule& sound, const SongSource& source) {
  if (!NoMidiOptionsForASong(options.midiOptionGiven)) return kExitBadInput;
  MachineLibrary library;
  Song song;
  if (!OpenSong(source, options.machine, &library, &song)) return kExitBadInput;

  CatchStopSignals();
  auto engine = std::make_unique<PlayEngine>();
  const std::unique_ptr<AudioOutput> output = sound.newAudioOutput();
  if (!OpenOutput(options, engine.get(), output.get())) return kExitBadInput;
  auto script = std::make_unique<PlayScript>(
      ScriptFromSong(std::move(song), source.label, *library.info, output->Rate(), options.gainDb));
  PlaySettings settings;
  settings.loop = options.loop;
  settings.tailLimitSeconds = options.tailSeconds;
  std::string error;
  if (!options.start.empty() && !FindStart(*script, options.start, &settings.startStep, &error)) {
    PrintError(error);
    return kExitBadInput;
  }
  if (!engine->Init(library, std::move(script), settings, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  SongPlayback playback(options, library, *engine);
  return PlayThrough(options, playback, *output);
}

int PlayMidi(const PlayOptions& options, const PlayModule& sound, const std::string& bytes) {
  MachineLibrary library;
  if (!LoadMachine(options.machine, &library)) return kExitBadInput;
  MidiRenderSettings settings;
  settings.tailLimitSeconds = options.tailSeconds;
  if (!MakeMidiSettings(options.midi, *library.info, &settings)) return kExitBadInput;
  // The file is parsed before the sound server is asked: a bad file must not wait for one.
  MidiFile file;
  if (!ParseMidiWithinLimit(options.input, bytes, "plays", &file)) return kExitBadInput;

  CatchStopSignals();
  auto engine = std::make_unique<MidiPlayEngine>();
  const std::unique_ptr<AudioOutput> output = sound.newAudioOutput();
  if (!OpenOutput(options, engine.get(), output.get())) return kExitBadInput;
  settings.sampleRate = output->Rate();
  std::unique_ptr<MidiScript> script = MidiScriptOf(options, settings, file);
  int64_t startFrame = 0;
  std::string error;
  if (!options.start.empty() && !MidiStartFrame(options.start, *script, &startFrame, &error)) {
    PrintError(error);
    return kExitBadInput;
  }
  if (!engine->Init(library, std::move(script), startFrame, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  MidiPlayback playback(options, library, settings, std::move(file), *engine);
  return PlayThrough(options, playback, *output);
}

int RunPlay(const PlayOptions& options) {
  if (options.watch && options.input.empty() && !options.listDevices) {
    PrintError("--watch needs a song file to watch");
    return kExitBadInput;
  }
  // A sound or a picture that tickhost wrote would fail as a song at its first byte.
  Container container{};
  PictureKind picture{};
  const bool soundFile = ContainerOf(options.input, &container);
  if (!options.input.empty() && (soundFile || PictureKindOf(options.input, &picture))) {
    PrintError(options.input + ": play takes songs and MIDI files (.mid), not " +
               (soundFile ? "sound" : "picture") + " files");
    return kExitBadInput;
  }
  const PlayModule* sound = OpenPlayModule();
  if (sound == nullptr) return kExitBadInput;
  if (options.listDevices) return ListDevices(options, *sound);
  CommandInput input;
  if (!ReadCommandInput(options.input, OtherInputs::kAreSongs, &input)) return kExitBadInput;
  return input.kind == InputKind::kMidi ? PlayMidi(options, *sound, input.midi)
                                        : PlaySong(options, *sound, input.song);
}

}  // namespace

CommandRun SetUpPlay(CLI::App& command) {
  auto options = std::make_shared<PlayOptions>();
  command.add_option("input", options->input,
                     "song file or MIDI file (.mid) to play (default: the built-in demo song)");
  command.add_flag("--list-devices", options->listDevices, "list the audio outputs of every backend and exit");
  command
      .add_option("-b,--backend", options->backend,
                  "audio backend: jack, pulse (PulseAudio or PipeWire) or alsa (default: the first of "
                  "them that has a device)")
      ->check(CLI::IsMember({"jack", "pulse", "alsa"}));
  command.add_option("-d,--device", options->device,
                     "output device, by name or number as --list-devices shows (default: the backend's default)");
  command.add_option("-r,--rate", options->rate, "sample rate in Hz (default: the device's; a JACK server's own)")
      ->check(CLI::Range(kMinRate, kMaxRate));
  AddGainOption(command, &options->gainDb);
  CLI::Option* gain = command.get_option("--gain");
  gain->description(gain->get_description() + "; a MIDI file's default is -12, the LV2 plug-in's");
  AddTailOption(command, &options->tailSeconds);
  command.add_option("--start", options->start,
                     "where to start: PATTERN or PATTERN:ROW, a pattern's name or its place in the order "
                     "(from 1; a pattern named like a place wins), rows from 0; in a MIDI file, SECONDS");
  command.add_flag("--loop", options->loop, "play the order list (or MIDI file) again from the start at its end");
  command.add_flag(
      "-w,--watch", options->watch,
      "read the song (or MIDI file) again whenever it is saved and play on with it from the same place");
  AddMachineOption(command, &options->machine);
  const std::vector<CLI::Option*> midi = AddMidiOptions(command, &options->midi);
  return [options, midi, gain] {
    options->midiOptionGiven = AnyGiven(midi);
    options->gainGiven = gain->count() > 0;
    return RunPlay(*options);
  };
}
