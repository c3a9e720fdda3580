// `tickhost validate`: checks any machine library of this interface in the manner of the plug-in
// validators of other formats. Each group of checks runs in a child process, so a machine that
// crashes or hangs is reported, not fatal; one line per check, then "N passed, M failed".
#pragma once

#include <cstdio>
#include <string>

// Runs every check against the library at machinePath and prints the report to out.
// Returns the exit code: 0 when every check passed, 1 otherwise.
int RunValidation(const std::string& machinePath, std::FILE* out);
