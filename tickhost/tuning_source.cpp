/*
 * Reads a scale and an optional keyboard map and makes one tuning of them. LoadTuning prints
 * nothing and returns the outcome as data; LoadTuningOption wraps it for the command line, prints
 * the problems and writes the caller's tuning only on success. An unreadable file and errors in
 * the contents are kept apart, since only the contents can give several messages.
 */
#include "tickhost/tuning_source.h"

#include <cstdio>

#include "formats/scala.h"
#include "formats/scala_tuning.h"
#include "formats/song.h"
#include "hostkit/input_file.h"
#include "hostkit/printable_text.h"
#include "tickhost/command.h"

namespace {

bool ReadInto(const std::string& path, std::string* text, TuningLoad* load) {
  std::string reason;
  if (ReadInputFile(path, kScalaFileLimit, text, &reason)) return true;
  load->unreadable = "cannot read " + PrintableText(path) + ": " + reason;
  return false;
}

}  // namespace

TuningLoad LoadTuning(const std::string& scalePath, const std::string& keyboardPath) {
  TuningLoad load;
  std::string scaleText, keyboardText;
  if (!ReadInto(scalePath, &scaleText, &load)) return load;
  // Either failed read returns with ok still false and the reason in unreadable, so no parsing is
  // tried on half the input.
  if (!keyboardPath.empty() && !ReadInto(keyboardPath, &keyboardText, &load)) return load;
  const TuningText keyboard{keyboardPath, keyboardText};
  TuningReading reading = TuningFromScala({scalePath, scaleText}, keyboardPath.empty() ? nullptr : &keyboard);
  load.errors = std::move(reading.errors);
  load.tuning = reading.tuning;
  load.ok = load.errors.empty();
  return load;
}

bool LoadTuningOption(const std::string& scalePath, const std::string& keyboardPath, const MachineLibrary& library,
                      Tuning* tuning) {
  // Tested before the files are read, so a machine that cannot take a tuning is named as the cause
  // even if the files are faulty too.
  if (!TakesTuning(LayoutOf(*library.info))) {
    PrintError(library.path + ": the machine has no twelve note-name offsets for --tuning to set");
    return false;
  }
  const TuningLoad load = LoadTuning(scalePath, keyboardPath);
  if (!load.unreadable.empty()) {
    PrintError(load.unreadable);
    return false;
  }
  for (const std::string& error : load.errors) std::fprintf(stderr, "%s\n", error.c_str());
  if (!load.ok) {
    PrintError("the tuning " + scalePath + " cannot be played: " + std::to_string(load.errors.size()) +
               (load.errors.size() == 1 ? " error" : " errors"));
    return false;
  }
  *tuning = load.tuning;
  return true;
}
