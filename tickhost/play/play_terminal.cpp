/*
 * Reads single keys from a terminal and formats the status line. RawTerminal::Enter saves the
 * settings, arms the fatal-signal handler and only then switches the terminal over; Restore undoes
 * both. The handler gets no object, so it works from a copy at file scope, and rawFd tells whether
 * there is anything to put back.
 */
#include "tickhost/play/play_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

namespace {
constexpr char kEscape = '\x1b';
constexpr int kMeterWidth = 20;

// A signal that ends the process where it stands (a crash, an abort, a Ctrl-\ quit) runs no destructor;
// the handler puts the terminal back before the signal's own action ends the process.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
volatile std::sig_atomic_t rawFd = -1;
termios rawSaved{};
struct sigaction previous[sizeof(kFatalSignals) / sizeof(kFatalSignals[0])];

void RestoreAndEnd(int signal) {
  if (rawFd >= 0) tcsetattr(rawFd, TCSANOW, &rawSaved);
  raise(signal);  // SA_RESETHAND has put the default action back
}

}  // namespace

std::vector<PlayKey> ParseKeys(std::string_view bytes) {
  std::vector<PlayKey> keys;
  for (size_t k = 0; k < bytes.size(); ++k) {
    const char c = bytes[k];
    if (c == ' ') keys.push_back(PlayKey::kPause);
    if (c == 'q' || c == 'Q') keys.push_back(PlayKey::kQuit);
    const bool arrow = c == kEscape && k + 2 < bytes.size() && (bytes[k + 1] == '[' || bytes[k + 1] == 'O');
    if (!arrow) continue;
    if (bytes[k + 2] == 'D') keys.push_back(PlayKey::kBack);
    if (bytes[k + 2] == 'C') keys.push_back(PlayKey::kForward);
    // Skips the rest of the sequence, so that its last byte is not taken for a key: ESC [ q would
    // otherwise quit.
    k += 2;
  }
  return keys;
}

bool RawTerminal::Enter(int fd) {
  if (tcgetattr(fd, &saved_) != 0) return false;
  termios raw = saved_;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at 0 a read returns at once, with no bytes when no key is waiting.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Ctrl-Z would stop the audio thread with the rest and lose the server's connection.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  // The copy is filled before rawFd is set, because the handler uses it as soon as rawFd is 0 or
  // more.
  rawSaved = saved_;
  rawFd = fd;
  struct sigaction action {};
  action.sa_handler = RestoreAndEnd;
  // NODEFER lets the signal raised inside the handler act at once instead of staying blocked until
  // the handler returns.
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (size_t k = 0; k < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++k) {
    sigaction(kFatalSignals[k], &action, &previous[k]);
  }
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    // fd_ is still -1 here, so this puts back just the signal actions.
    Restore();
    return false;
  }
  fd_ = fd;
  return true;
}

void RawTerminal::Restore() {
  // Makes a second call harmless, such as the destructor's after an explicit Restore.
  if (rawFd < 0) return;
  rawFd = -1;
  for (size_t k = 0; k < sizeof(kFatalSignals) / sizeof(kFatalSignals[0]); ++k) {
    sigaction(kFatalSignals[k], &previous[k], nullptr);
  }
  if (fd_ >= 0) tcsetattr(fd_, TCSANOW, &saved_);
  fd_ = -1;
}

int TerminalWidth(int fd) {
  winsize size{};
  return ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 0;
}

std::string ClockText(double seconds) {
  // Cuts rather than rounds: 83.47 s is 834 tenths, shown as 1:23.4. Minutes run on past 59.
  const int tenths = static_cast<int>(std::max(seconds, 0.0) * 10.0);
  char text[32];
  std::snprintf(text, sizeof(text), "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

std::string StatusLine(const StatusView& view) {
  char place[160];
  if (view.tail) {
    std::snprintf(place, sizeof(place), "release tail");
  } else if (view.sections == 0 && view.beat >= 0.0) {
    std::snprintf(place, sizeof(place), "beat %.1f", view.beat);
  } else if (view.sections == 0) {
    std::snprintf(place, sizeof(place), "MIDI");
  } else {
    std::snprintf(place, sizeof(place), "pattern %d/%d %s  row %02d/%02d", view.section + 1, view.sections,
                  view.name.c_str(), view.row, view.rows);
  }
  // The clamp keeps the bar count within 0 to 20, so neither string length below goes negative. At
  // -30 dB the fill is 0.5, which is 10 bars.
  const double fill = (std::clamp(view.levelDb, kMeterFloorDb, 0.0) - kMeterFloorDb) / -kMeterFloorDb;
  const int bars = static_cast<int>(std::lround(fill * kMeterWidth));
  const std::string meter = std::string(static_cast<size_t>(bars), '#') + std::string(kMeterWidth - bars, '-');
  char level[32];
  if (view.levelDb <= kMeterFloorDb) {
    // As wide as the "%6.1f dB" form, nine characters, so the line does not shift when sound sets
    // in.
    std::snprintf(level, sizeof(level), "  -inf dB");
  } else {
    std::snprintf(level, sizeof(level), "%6.1f dB", view.levelDb);
  }
  return std::string(place) + "  " + ClockText(view.seconds) + " / " + ClockText(view.songSeconds) + "  [" +
         meter + "] " + level + (view.paused ? "  paused" : "");
}
