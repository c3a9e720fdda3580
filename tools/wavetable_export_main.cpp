// morvenda-wavetables: writes the machine's wavetables for a Strength and a Lowpass as a WAV that
// wavetable synths load, and optionally their picture sheet. A tool of its own rather than a
// tickhost subcommand: tickhost reaches a machine only through its two exports, which hand out no
// tables, so this tool links the engine and calls the very generator the machine's library runs.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "hostkit/printable_text.h"
#include "machine/description.h"
#include "machine/synth_machine.h"
#include "tickhost/audio_writer.h"
#include "tickhost/command.h"
#include "tickhost/pictures/picture_file.h"
#include "tools/wavetable_export.h"
#include "wavetable/wavetable_generator.h"

namespace {

static_assert(kTableSize == kCycleSize, "the export reads the machine's cycle length");

struct ExportOptions {
  int strength = Parameter(kStrength).defaultValue;
  int lowpass = Parameter(kLowpass).defaultValue;
  int first = Parameter(kWaveform).minimum;
  int last = Parameter(kWaveform).maximum;
  std::string output;
  std::string sheet;
};

// Not tickhost's PrintError: this tool names itself.
void Complain(const std::string& message) {
  std::fprintf(stderr, "morvenda-wavetables: %s\n", PrintableText(message).c_str());
}

CLI::Range RangeOf(int parameter) {
  return CLI::Range(Parameter(parameter).minimum, Parameter(parameter).maximum);
}

std::vector<ExportedCycle> Generate(const ExportOptions& options) {
  std::vector<ExportedCycle> cycles;
  int16_t table[kTableLength];
  for (int waveform = options.first; waveform <= options.last; ++waveform) {
    // The Lowpass byte keeps that many harmonics: the generator counts bins from DC, one more.
    GenerateWavetable(table, waveform, options.strength, options.lowpass + 1);
    cycles.push_back({waveform, std::vector<int16_t>(table, table + kCycleSize)});
  }
  return cycles;
}

// The WAV file's name (or "-") and the sheet's, before anything is written; false with why not.
bool CheckOutputs(const ExportOptions& options, std::string* error) {
  Container container = Container::kRaw;
  if (options.output == "-") {
    if (isatty(STDOUT_FILENO)) {
      *error = "standard output is a terminal; send the wavetables to a file or a pipe";
      return false;
    }
  } else if (!ContainerOf(options.output, &container) || container != Container::kWav) {
    // The clm chunk and the float frames that wavetable synths read are WAV's only.
    *error = "cannot write " + options.output +
             ": the wavetables are a WAV file; name it .wav, or - for standard output";
    return false;
  } else if (!CheckOutputPath(options.output, error)) {
    return false;
  }
  return options.sheet.empty() ||
         (CheckPicturePath(options.sheet, error) && CheckOutputPath(options.sheet, error));
}

int Run(const ExportOptions& options) {
  const PictureSession session;
  std::string error;
  if (options.first > options.last) {
    Complain("--first " + std::to_string(options.first) + " comes after --last " + std::to_string(options.last));
    return kExitBadInput;
  }
  if (!CheckOutputs(options, &error)) {
    Complain(error);
    return kExitBadInput;
  }
  const std::vector<ExportedCycle> cycles = Generate(options);
  const std::string maker = MachineDescription().name;
  // The outputs were checked: what fails now is the writing (a full disk), as in tickhost.
  if (!WriteWavetableWav(cycles, maker, options.output, &error)) {
    Complain(error);
    return kExitFailure;
  }
  const std::string title = maker + "    Strength " + std::to_string(options.strength) + "    Lowpass " +
                            std::to_string(options.lowpass) + "    Waveform " + std::to_string(options.first) +
                            " to " + std::to_string(options.last);
  if (!options.sheet.empty() && !DrawWavetableSheet(cycles, title, options.sheet, &error)) {
    Complain(error);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("morvenda-wavetables: writes the machine's wavetables as frames of " +
                   std::to_string(kExportFrameSize) + " samples in one WAV, for other wavetable synths.",
               "morvenda-wavetables");
  ExportOptions options;
  app.add_option("--strength", options.strength, "Strength: how far the harmonics' phases move to random angles")
      ->check(RangeOf(kStrength))
      ->capture_default_str();
  app.add_option("--lowpass", options.lowpass, "Lowpass: how many harmonics the tables keep")
      ->check(RangeOf(kLowpass))
      ->capture_default_str();
  app.add_option("--first", options.first, "first Waveform value written")
      ->check(RangeOf(kWaveform))
      ->capture_default_str();
  app.add_option("--last", options.last, "last Waveform value written")
      ->check(RangeOf(kWaveform))
      ->capture_default_str();
  app.add_option("-o,--output", options.output, "the WAV file to write (.wav), or - for standard output")
      ->required();
  app.add_option("--sheet", options.sheet, "also draw the cycles and their harmonic spectra: .png, .svg or .pdf");
  RefuseEmptyValues(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitBadInput;
  }
  return Run(options);
}
