// Tuning files as tickhost reads them: a .scl scale and an optional .kbm keyboard map, read from
// disk and made into the machine's twelve note-name offsets (hostkit/tuning.h). The --tuning
// option, a song's tuning line and info share it.
#pragma once

#include <string>
#include <vector>

#include "hostkit/machine_library.h"
#include "hostkit/tuning.h"

struct TuningLoad {
  bool ok = false;
  Tuning tuning;
  std::string unreadable;           // "cannot read FILE: reason", when a file could not be read
  std::vector<std::string> errors;  // "FILE:LINE: message", from the files' contents
};

// keyboardPath empty: no keyboard map.
TuningLoad LoadTuning(const std::string& scalePath, const std::string& keyboardPath);

// Loads the tuning for a command-line option; prints every problem and returns false on any.
bool LoadTuningOption(const std::string& scalePath, const std::string& keyboardPath, const MachineLibrary& library,
                      Tuning* tuning);
