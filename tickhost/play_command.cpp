// tickhost play: plays a song (or the built-in demo) through the sound server or card, with the
// position and a level meter on a terminal, and with --watch the song read again as it is saved.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "tickhost/audio_output.h"
#include "tickhost/command.h"
#include "tickhost/file_watch.h"
#include "tickhost/play_engine.h"
#include "tickhost/play_terminal.h"
#include "tickhost/song_source.h"

namespace {

constexpr int32_t kMinRate = 8000;
constexpr int32_t kMaxRate = 192000;
constexpr int kRefreshMs = 50;       // the status line and the keys
// Saves looks at the clock once a pass of Run, so the read comes on the first pass at least this
// long after the last event.
constexpr int kSettleMs = 40;        // a save's events arrive together; read once they stop
constexpr int kLeadInCallbacks = 2;  // the server puts the connections in place meanwhile
constexpr double kLeadInLimitSeconds = 1.0;
// At one refresh every 50 ms this is about 30 dB a second, so the bar falls from full to empty in
// some two seconds. A key press ends the wait early and makes that step come sooner.
constexpr double kMeterFallDbPerRefresh = 1.5;
// The audio thread is called even while paused; this long without a call, the server or the
// device has gone (a JACK server that shuts down closes its clients without a word to them).
constexpr double kStallSeconds = 2.0;

struct PlayOptions {
  std::string input;
  std::string machine;
  std::string backend;
  std::string device;
  std::string start;
  // 0 stands for no rate given. The song is compiled for the rate the output reports once open,
  // not for this one.
  int32_t rate = 0;
  double gainDb = 0.0;
  double tailSeconds = 30.0;
  bool listDevices = false;
  bool watch = false;
  bool loop = false;
};

int ListDevices(const PlayOptions& options) {
  std::vector<std::string> notes;
  const std::vector<AudioDevice> devices = ListOutputDevices(options.backend, &notes);
  for (const AudioDevice& device : devices) {
    // The temporary string with the rate lives until the printf call has ended, so its c_str() may
    // be passed here.
    std::printf("%-5s %3d  %s  (%d channel%s%s)%s\n", device.backend.c_str(), device.index, device.name.c_str(),
                device.channels, device.channels == 1 ? "" : "s",
                device.preferredRate > 0 ? (", " + std::to_string(device.preferredRate) + " Hz").c_str() : "",
                device.isDefault ? "  default" : "");
  }
  // Notes go to stderr, which leaves stdout with the device list alone.
  for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
  if (devices.empty()) {
    PrintError("no audio output devices");
    return kExitBadInput;
  }
  return kExitOk;
}

// The test keeps a level of 0 away from the logarithm, which would give minus infinity. A level of
// 0.5 is about -6 dB.
double Db(float level) { return level > 0.0f ? 20.0 * std::log10(level) : -120.0; }

// Reads the song again; a new script when it compiles, else the errors printed and null.
std::unique_ptr<PlayScript> ReadAgain(const PlayOptions& options, const MachineLibrary& library, int32_t rate) {
  SongSource source;
  Song song;
  // The library that is already open is used again, since Replace expects a script for the same
  // machine; the rate passed in has to be the engine's for the same reason.
  if (!ReadSongSource(options.input, &source) || !CompileForMachine(source, library, &song)) {
    std::fprintf(stderr, "%s: still playing the song as it was\n", options.input.c_str());
    return nullptr;
  }
  return std::make_unique<PlayScript>(
      ScriptFromSong(std::move(song), source.label, *library.info, rate, options.gainDb));
}

// The control thread's side while the audio plays: keys, saves, the status line and messages.
class Session {
 public:
  Session(const PlayOptions& options, const MachineLibrary& library, PlayEngine& engine, AudioOutput& output)
      : options_(options), library_(library), engine_(engine), output_(output) {}

  // Runs until the song ends, q, a stop signal or a failed stream; the exit code.
  int Run();

 private:
  void Keys();
  void Saves(bool ready);
  void Replacements();
  void ShowStatus();
  void ClearStatus();
  bool Stalled(std::string* error);
  void Message(const std::string& text);  // a line above the status line

  const PlayOptions& options_;
  const MachineLibrary& library_;
  PlayEngine& engine_;
  AudioOutput& output_;
  bool interactive_ = false;
  RawTerminal terminal_;
  FileWatch watch_;
  bool saveSeen_ = false;
  std::chrono::steady_clock::time_point lastSave_;
  // The count last reported; Replacements prints a message when the engine's count differs from
  // it.
  int replacements_ = 0;
  double meterDb_ = -120.0;
  bool statusShown_ = false;
  bool quit_ = false;
  // Differs from a count of 0 or more, so the first check takes the "changed" branch and sets
  // lastCallbackSeen_; otherwise the stall would be measured from the clock's epoch.
  int64_t lastCallbacks_ = -1;
  std::chrono::steady_clock::time_point lastCallbackSeen_;
};

// Watches the number of callbacks, not the position, because the position may rightly stand still
// while paused. A changed count restarts the clock; two seconds without a change make a stall.
bool Session::Stalled(std::string* error) {
  const auto now = std::chrono::steady_clock::now();
  const int64_t callbacks = engine_.CallbackCount();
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
  // Goes back to the first column and erases to the end of the line. It is sent only when a status
  // line is up, so output without a terminal gets no escape codes.
  if (statusShown_) std::fprintf(stderr, "\r\x1b[K");
  statusShown_ = false;
}

void Session::Message(const std::string& text) {
  ClearStatus();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void Session::Keys() {
  char bytes[64];
  const ssize_t got = read(STDIN_FILENO, bytes, sizeof(bytes));
  // No bytes and a read error are treated alike: there is no key this time.
  if (got <= 0) return;
  for (PlayKey key : ParseKeys(std::string_view(bytes, static_cast<size_t>(got)))) {
    switch (key) {
      case PlayKey::kPause: engine_.SetPaused(!engine_.Paused()); break;
      // Jumps are relative and add up in the engine, so quick presses between two takeovers are
      // not lost.
      case PlayKey::kBack: engine_.Jump(-1); break;
      case PlayKey::kForward: engine_.Jump(1); break;
      case PlayKey::kQuit: quit_ = true; break;
    }
  }
}

// Waits for a burst of events to end before reading the song. Events at 0, 10 and 30 ms move
// lastSave_ along, so the read is due from 70 ms on. It has to be called on passes without an
// event too, since the wait runs out on one of those.
void Session::Saves(bool ready) {
  using Clock = std::chrono::steady_clock;
  if (ready && watch_.Saved()) {
    saveSeen_ = true;
    lastSave_ = Clock::now();
  }
  if (!saveSeen_ || Clock::now() - lastSave_ < std::chrono::milliseconds(kSettleMs)) return;
  saveSeen_ = false;
  // ReadAgain prints its errors straight to stderr, which would otherwise land on the end of the
  // status line.
  ClearStatus();
  std::unique_ptr<PlayScript> script = ReadAgain(options_, library_, engine_.SampleRate());
  // When the text does not compile nothing is handed over, and the engine keeps the script it has.
  if (script) engine_.Replace(std::move(script));
}

// Compares counts rather than waiting for an event, so if two scripts were taken since the last
// pass, one message reports the latest. The count is read first: its acquire makes the script and
// step read afterwards at least as new as that takeover.
void Session::Replacements() {
  const int taken = engine_.Replacements();
  if (taken == replacements_) return;
  replacements_ = taken;
  const PlayScript& script = engine_.Current();
  int section = 0;
  int row = 0;
  script.PlaceOf(engine_.ReplacedAtStep(), &section, &row);
  // A step at or past the end has no section to name, and using the count as an index would read
  // beyond the vector.
  if (section >= static_cast<int>(script.sections.size())) {
    Message(script.label + ": read again; the song has ended there");
    return;
  }
  Message(script.label + ": read again; playing on from pattern " + std::to_string(section + 1) + " (" +
          script.sections[static_cast<size_t>(section)].name + ") row " + std::to_string(row));
}

void Session::ShowStatus() {
  const PlayScript& script = engine_.Current();
  const PlayPosition position = engine_.Position();
  StatusView view;
  view.sections = static_cast<int>(script.sections.size());
  view.section = position.section;
  view.tail = position.tail;
  // The script and the position are loaded separately, and a takeover between the two can pair an
  // old place with a new script. The test keeps a section the script lacks from being used as an
  // index.
  if (!position.tail && position.section < view.sections) {
    const PlaySection& at = script.sections[static_cast<size_t>(position.section)];
    view.name = at.name;
    view.rows = at.rows;
    view.row = position.row;
  }
  view.seconds = static_cast<double>(position.playedSamples) / engine_.SampleRate();
  view.songSeconds = static_cast<double>(script.songSamples) / engine_.SampleRate();
  // Rises at once and falls slowly: at -6 dB, a new peak of -20 shows -7.5, while a peak of -3
  // shows -3. In silence it comes to rest at -120.
  meterDb_ = std::max(Db(engine_.TakePeak()), meterDb_ - kMeterFallDbPerRefresh);
  view.levelDb = meterDb_;
  view.paused = engine_.Paused();
  std::string line = StatusLine(view);
  // A line that wraps could not be drawn over again.
  const int width = TerminalWidth(STDERR_FILENO);
  // Leaves the last column free: on 80 columns, 79 bytes are kept. A width of 0 means unknown, and
  // the line stays whole.
  if (width > 1 && static_cast<int>(line.size()) >= width) line.resize(static_cast<size_t>(width - 1));
  // There is no newline, so the next refresh writes over the same line; the erase removes what a
  // longer line left behind.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  statusShown_ = true;
}

// One pass handles keys, saves, freed scripts, news, failures and the display, in that order, at
// least about every 50 ms. Everything here runs on the control thread and reaches the audio
// through the engine's atomics.
int Session::Run() {
  // The terminal is changed only when both stdin and stderr are terminals, because keys without a
  // status line, or the reverse, are not offered.
  interactive_ = isatty(STDIN_FILENO) && isatty(STDERR_FILENO) && terminal_.Enter(STDIN_FILENO);
  std::string error;
  if (options_.watch && !watch_.Watch(options_.input, &error)) {
    PrintError(error);
    // Leaves without calling Restore; terminal_'s destructor does it.
    return kExitFailure;
  }
  int code = kExitOk;
  while (!quit_ && stopSignal == 0) {
    // poll skips a negative descriptor and reports nothing for it, so without a terminal this
    // entry is idle and the call still serves as the loop's timer.
    pollfd fds[2] = {{interactive_ ? STDIN_FILENO : -1, POLLIN, 0}, {watch_.Descriptor(), POLLIN, 0}};
    // A signal can end the wait early with an error; revents start at 0, so that pass finds no
    // input and the loop condition then sees stopSignal.
    poll(fds, 2, kRefreshMs);
    if (fds[0].revents & POLLIN) Keys();
    if (options_.watch) Saves((fds[1].revents & POLLIN) != 0);
    // Comes before Replacements and ShowStatus, which hold references from Current(): a script
    // retired after this point is not freed until the next pass.
    engine_.Reclaim();
    Replacements();
    // Checked before the normal end, so a stream that fails on the same pass is reported as a
    // failure.
    if (output_.Failed(&error) || Stalled(&error)) {
      Message("tickhost: " + error);
      code = kExitFailure;
      break;
    }
    if (engine_.Position().finished) break;
    if (interactive_) ShowStatus();
  }
  ClearStatus();
  terminal_.Restore();
  // Follows the shell's convention of 128 plus the signal number, 130 for SIGINT, and takes
  // precedence over a failure code.
  return stopSignal != 0 ? 128 + stopSignal : code;
}

void PrintSummary(const PlayScript& script, const PlayEngine& engine, const AudioOutput& output, bool ended) {
  const PlayPosition position = engine.Position();
  const double seconds = static_cast<double>(position.playedSamples) / engine.SampleRate();
  const int64_t underruns = output.Underruns();
  std::fprintf(stderr, "%s: %s %s on %s \"%s\" at %d Hz (%d-frame buffers), peak %.1f dBFS, %lld underrun%s\n",
               script.label.c_str(), ended ? "played" : "stopped after", ClockText(seconds).c_str(),
               BackendTitle(output.Device().backend).c_str(), output.Device().name.c_str(), output.Rate(),
               output.BufferFrames(), Db(engine.OverallPeak()), static_cast<long long>(underruns),
               underruns == 1 ? "" : "s");
}

// Lets the audio run a few callbacks of silence so that the server has made its connections
// before the first sample of the song.
void LeadIn(const PlayEngine& engine) {
  // Counts from the calls already made, not from 0. The time limit lets playing go ahead when the
  // device is slow to call or does not call at all.
  const int64_t from = engine.CallbackCount();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLeadInLimitSeconds);
  while (engine.CallbackCount() < from + kLeadInCallbacks && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Feed(float* out, int frames, int channels, void* engine) {
  // The pointer is the one given to output.Open, so it must be the PlayEngine itself and must
  // outlive the stream.
  static_cast<PlayEngine*>(engine)->Process(out, frames, channels);
}

// The order of the steps matters: the output is opened first to learn its rate, the script is
// compiled for that rate, Init hands it to the engine, and only then may the output start calling
// Feed. The song itself begins at engine->Start(), after the lead-in.
int RunPlay(const PlayOptions& options) {
  if (options.listDevices) return ListDevices(options);
  if (options.watch && options.input.empty()) {
    PrintError("--watch needs a song file to watch");
    return kExitBadInput;
  }
  SongSource source;
  MachineLibrary library;
  Song song;
  if (!OpenSong(options.input, options.machine, &source, &library, &song)) return kExitBadInput;

  CatchStopSignals();
  // Declared before output, so on every return the output, which holds a pointer to the engine, is
  // destroyed first.
  auto engine = std::make_unique<PlayEngine>();
  AudioOutput output;
  std::string error;
  OutputRequest request;
  request.backend = options.backend;
  request.device = options.device;
  request.rate = options.rate;
  if (!output.Open(request, Feed, engine.get(), &error)) {
    PrintError(error);
    return kExitBadInput;
  }
  auto script = std::make_unique<PlayScript>(
      ScriptFromSong(std::move(song), source.label, *library.info, output.Rate(), options.gainDb));
  PlaySettings settings;
  settings.loop = options.loop;
  settings.tailLimitSeconds = options.tailSeconds;
  // Without --start, startStep keeps its default. The search needs the finished script, since
  // names and rows are resolved to a step in it.
  if (!options.start.empty() && !FindStart(*script, options.start, &settings.startStep, &error)) {
    PrintError(error);
    return kExitBadInput;
  }
  if (!engine->Init(library, std::move(script), settings, &error)) {
    PrintError(error);
    return kExitFailure;
  }
  if (!output.Start(&error)) {
    PrintError(error);
    return kExitBadInput;
  }
  LeadIn(*engine);
  engine->Start();
  Session session(options, library, *engine, output);
  const int code = session.Run();
  // Read before the output is stopped, so the summary tells a song played to its end from one that
  // was broken off.
  const bool ended = engine->Position().finished;
  output.Stop();
  // Nothing calls Reclaim after Run, so the script that Current() returns stays valid through the
  // summary.
  PrintSummary(engine->Current(), *engine, output, ended);
  return code;
}

}  // namespace

CommandRun SetUpPlay(CLI::App& command) {
  // The parser writes into these fields after this function has returned, so the options live on
  // the heap, and the returned callable shares ownership to keep them alive until it has run.
  auto options = std::make_shared<PlayOptions>();
  command.add_option("input", options->input, "song file to play (default: the built-in demo song)");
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
  AddTailOption(command, &options->tailSeconds);
  command.add_option("--start", options->start,
                     "where to start: PATTERN or PATTERN:ROW, a pattern's name or its place in the order "
                     "(from 1), rows from 0");
  command.add_flag("--loop", options->loop, "play the order list again from the start at its end");
  command.add_flag("-w,--watch", options->watch,
                   "read the song again whenever it is saved and play on with it from the same place");
  AddMachineOption(command, &options->machine);
  return [options] { return RunPlay(*options); };
}
