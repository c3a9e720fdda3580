// `tickhost validate`: checks any machine library of this interface in the manner of the plug-in
// validators of other formats. Each group of checks runs in a child process, so a machine that
// crashes or hangs is reported, not fatal; one line per check, then "N passed, M failed".
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>

struct ValidationSettings {
  // A group still running this long after it started is killed and its remaining checks fail.
  int secondsPerGroup = 40;
  // Starts a group's child process; tests put a failing fork here.
  pid_t (*startChild)() = fork;
};

// Runs every check against the library at machinePath and prints the report to out.
// Returns the exit code: 0 when every check passed, 1 otherwise.
int RunValidation(const std::string& machinePath, std::FILE* out, const ValidationSettings& settings = {});
