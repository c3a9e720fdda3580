// tickhost's modules: the parts that need large libraries, built as shared modules beside it and
// opened only by the commands that use them, so that render, info and the rest start without
// mapping those libraries. tickhost-play.so reaches the sound card through RtAudio (JACK,
// PulseAudio, ALSA); tickhost-pictures.so draws the picture sheets with cairo and FFTW. Each
// exports one C function that returns its table. tickhost and its modules come from one build,
// so the tables pass C++ types; what they pass is kept to what the libraries are needed for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tickhost/pictures/sheet_input.h"
#include "tickhost/play/audio_output.h"

// Raised whenever a table or a type that crosses one changes: a module of another build is refused.
constexpr int kModuleInterface = 2;

struct PlayModule {
  int interfaceVersion;  // kModuleInterface of the module's build
  // ListOutputDevices and NewAudioOutput, as audio_output.h describes them.
  std::vector<AudioDevice> (*listOutputDevices)(const std::string& backend, std::vector<std::string>* notes);
  std::unique_ptr<AudioOutput> (*newAudioOutput)();
};

struct PicturesModule {
  int interfaceVersion;
  // A sheet of these options waiting for its samples (picture_sheet.h's SheetSummary); its Draw
  // releases the caches of the drawing libraries after it.
  std::unique_ptr<SheetDrawing> (*newSheet)(const SheetInput& input, const SheetOptions& options);
};

// The entry points, by the names the modules export them under.
constexpr const char* kPlayModuleEntry = "TickhostPlayModule";
constexpr const char* kPicturesModuleEntry = "TickhostPicturesModule";

// [a command, before its work] The module's table, from beside the tickhost binary (a build tree)
// or else from the install's library folder; the module stays loaded for the process. Null, after
// printing a one-line reason that names the file or files tried, when it cannot be opened.
const PlayModule* OpenPlayModule();
const PicturesModule* OpenPicturesModule();
