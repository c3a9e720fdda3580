// A file given to the page rendered as tickhost render renders it with no option but the rate: a
// song, in the tuning its tuning line names, or a MIDI file, told apart as tickhost tells them;
// the same compiler, reader, conductor and gain, and the samples as tickhost writes them to a
// float file. The tuning files a song names are looked up by name among the files given with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hostkit/machine_library.h"

struct GivenFile {
  std::string name;  // as the page has it: no folder
  std::string text;  // up to one byte past the limit of its kind, which tells a file too large
};

// The longest MIDI file the page renders, in seconds: the render and its copies are held in the
// page's memory (ten minutes at 48000 Hz are 115 MB of floats).
constexpr double kPageMidiSeconds = 600.0;

// The files the page gave with the render to come (web_given_add).
const std::vector<GivenFile>& GivenFiles();

// The samples and any warnings, or false and every error: each line as tickhost prints it, ending
// in a newline, without tickhost's name before it and without the count of errors after.
bool RenderFile(const MachineLibrary& library, const std::string& name, const std::string& bytes,
                const std::vector<GivenFile>& given, int32_t sampleRate, std::vector<float>* samples,
                std::string* messages);
