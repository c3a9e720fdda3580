// The terminal side of `tickhost play`: keys read one at a time without echo (space, the arrows,
// q; Ctrl-Z is off, since stopping the process would lose the sound server), restored to the way
// they were on every way out, and the one status line it redraws.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class PlayKey { kPause, kBack, kForward, kQuit };

// The keys in bytes read from a terminal: space, q (or Q), and the left and right arrows in both
// of the forms terminals send (ESC [ D, ESC O D). Other bytes are ignored.
std::vector<PlayKey> ParseKeys(std::string_view bytes);

// Keys without line editing and echo, on a terminal; Ctrl-C still sends SIGINT. The settings
// found are put back by Restore, by the destructor, and by a signal that ends the process (a
// crash, an abort, SIGQUIT) before it ends it. One at a time.
class RawTerminal {
 public:
  RawTerminal() = default;
  ~RawTerminal() { Restore(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  bool Enter(int fd);
  void Restore();

 private:
  int fd_ = -1;
  termios saved_{};
};

// What the meter and the summary read for digital silence: below any level the meter shows.
constexpr double kSilentMeterDb = -120.0;

struct StatusView {
  int section = 0;  // from 0
  int sections = 0;
  std::string name;  // the section's
  int row = 0;       // from 0
  int rows = 0;
  double seconds = 0.0;
  double songSeconds = 0.0;
  double levelDb = kSilentMeterDb;  // the meter, dBFS
  bool paused = false;
  bool tail = false;
  double beat = -1.0;  // a MIDI file's quarter notes from its start, counted from 1; -1: none shown
};

// "pattern 1/3 lead  row 07/32  0:12.3 / 1:04.0  [#########-----------]  -12.3 dB": the meter
// spans kMeterFloorDb to 0 dBFS. Without sections (a MIDI file) the place is the beat, if any.
constexpr double kMeterFloorDb = -60.0;
std::string StatusLine(const StatusView& view);
// Columns of the terminal on fd; 0 when it does not say.
int TerminalWidth(int fd);
// m:ss.s
std::string ClockText(double seconds);
