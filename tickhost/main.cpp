// tickhost: a command-line stand-in for a tracker host.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string_view>

#include "hostkit/printable_text.h"
#include "tickhost/command.h"

namespace {

// A standard stream that was closed stays an error: without this the next file opened would take
// its number, and the audio or the messages would go into that file.
void KeepClosedStreamsClosed() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // Read-only, so that every write to it fails as a write to a closed stream does.
      const int placeholder = open("/dev/null", O_RDONLY);
      if (placeholder >= 0 && placeholder != fd) close(placeholder);
    }
  }
}

struct Subcommand {
  const char* name;
  const char* summary;
  CommandRun (*setUp)(CLI::App& command);
};

// In the order the help text lists them.
constexpr Subcommand kSubcommands[] = {
    {"info", "Show the machine's description, or what a MIDI file, a tuning or the presets hold.", SetUpInfo},
    {"render", "Render a song, a MIDI file or the built-in demo to an audio file.", SetUpRender},
    {"play", "Play a song, a MIDI file or the built-in demo on the sound card; --watch plays on as it is saved.",
     SetUpPlay},
    {"plot", "Draw the waveform and spectrogram of a song, a MIDI file, an audio file or the built-in demo.",
     SetUpPlot},
    {"about", "Run the machine's first command (its about box).", SetUpAbout},
    {"validate", "Check a machine library as plug-in validators do; exits 1 if any check fails.", SetUpValidate},
};

int RunCommandLine(int argc, char** argv) {
  CLI::App app("tickhost: plays tracker songs on a machine library, to a file or to the sound card.", "tickhost");
  app.set_version_flag("--version", "tickhost " TICKHOST_VERSION);
  app.require_subcommand(1);
  std::map<CLI::App*, CommandRun> runs;
  for (const Subcommand& command : kSubcommands) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    runs[sub] = command.setUp(*sub);
  }
  RefuseEmptyValues(app);
  // CLI11 repeats the arguments it refuses; each line of its message made printable.
  app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
    std::string message;
    const std::string simple = CLI::FailureMessage::simple(failed, error);
    for (size_t start = 0; start < simple.size();) {
      const size_t end = std::min(simple.find('\n', start), simple.size());
      message += PrintableText(std::string_view(simple).substr(start, end - start)) + "\n";
      start = end + 1;
    }
    return message;
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitBadInput;
  }
  try {
    for (CLI::App* sub : app.get_subcommands()) {
      return runs.at(sub)();
    }
  } catch (const std::exception& e) {
    PrintError(std::string("internal failure: ") + e.what());
    return kExitFailure;
  }
  return kExitBadInput;
}

// Whatever a command printed must have arrived: a full disk or a closed standard output is a failure.
int CheckOutputs(int code) {
  const bool outFailed = std::fflush(stdout) != 0 || std::ferror(stdout);
  if (outFailed) PrintError(std::string("cannot write to standard output: ") + std::strerror(errno));
  // Standard error is unbuffered: an error flag means a message was lost, and nothing can say so.
  const bool errFailed = std::ferror(stderr);
  return (outFailed || errFailed) && code == kExitOk ? kExitFailure : code;
}

}  // namespace

int main(int argc, char** argv) {
  KeepClosedStreamsClosed();
  return CheckOutputs(RunCommandLine(argc, argv));
}
