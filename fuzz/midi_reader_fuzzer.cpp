// Fuzzes tickhost's Standard MIDI File reader: any bytes give either a file or one fault, never a
// crash or a hang. A fault points into the bytes and says something; a file read holds whole channel
// messages in time order within its end, tempo changes in order, and times that never run backwards.
// The tuning messages it keeps, and the bytes themselves, go through the player's tuning-message
// reader, which gives offsets within its forms' reach or nothing. Warnings, like faults, point into
// the bytes and say something.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/midi_file.h"
#include "hostkit/tuning_message.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

void CheckEvent(const MidiFileEvent& e, const MidiFile& file) {
  if (e.size < 2 || e.size > 3) Fail("a message of neither 2 nor 3 bytes");
  if (e.bytes[0] < 0x80 || e.bytes[0] >= 0xF0) Fail("a channel message without its status");
  for (int k = 1; k < e.size; ++k) {
    if (e.bytes[k] >= 0x80) Fail("a data byte with its top bit set");
  }
  if (e.track < 0 || e.track >= file.trackCount) Fail("an event of no track");
  if (e.tick > file.endTick) Fail("an event after the end");
}

void CheckTuningMessage(const uint8_t* data, size_t size) {
  TuningOffsets offsets{};
  if (!ReadTuningMessage(data, static_cast<uint32_t>(size), 0xFFFF, &offsets)) return;
  if (size != kTuningMessage1Size && size != kTuningMessage2Size) Fail("a tuning message of another size");
  for (int16_t t : offsets.tenths) {
    if (t < -1000 || t > 1000) Fail("a tuning offset beyond 100 cents");
  }
}

void CheckFile(const MidiFile& file) {
  for (size_t k = 0; k < file.tunings.size(); ++k) {
    const MidiFileTuning& t = file.tunings[k];
    if (t.bytes.empty() || t.bytes[0] != 0xF0) Fail("a tuning message without its F0");
    if (k > 0 && t.tick < file.tunings[k - 1].tick) Fail("tuning messages out of time order");
    if (t.tick > file.endTick) Fail("a tuning message after the end");
    CheckTuningMessage(t.bytes.data(), t.bytes.size());
  }
  if (file.format != 0 && file.format != 1) Fail("a format that is not played");
  if (file.smpte == (file.ticksPerQuarter > 0)) Fail("neither or both time divisions");
  for (size_t k = 0; k < file.events.size(); ++k) {
    CheckEvent(file.events[k], file);
    if (k > 0 && file.events[k].tick < file.events[k - 1].tick) Fail("events out of time order");
  }
  if (file.tempoSeconds.size() != file.tempos.size()) Fail("a tempo change without its time");
  double last = 0.0;
  for (size_t k = 0; k < file.tempos.size(); ++k) {
    if (file.tempos[k].microsecondsPerQuarter == 0) Fail("a tempo of 0");
    if (k > 0 && file.tempos[k].tick < file.tempos[k - 1].tick) Fail("tempo changes out of order");
    const double seconds = file.Seconds(file.tempos[k].tick);
    if (!(seconds >= last)) Fail("time running backwards at a tempo change");
    last = seconds;
  }
  const MidiFileSummary summary = Summarize(file);
  if (summary.notes < 0 || static_cast<size_t>(summary.notes) > file.events.size()) Fail("notes counted wrong");
  if (summary.mostAtOnce < 0 || summary.mostAtOnce > summary.notes) Fail("more held at once than notes");
  for (const MidiFileEvent& e : file.events) {
    const double seconds = file.Seconds(e.tick);
    if (!(seconds >= 0.0) || !(seconds <= file.Seconds(file.endTick))) Fail("an event's time outside the file");
  }
}

// A fault or a warning: a place within the bytes, and a line of text.
void CheckMessage(size_t offset, const std::string& message, size_t size) {
  if (offset > size) Fail("a message beyond the file");
  if (message.empty()) Fail("a message without text");
  for (char c : message) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) Fail("a control byte in a message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size <= kTuningMessage2Size) CheckTuningMessage(data, size);
  MidiFile file;
  MidiFileError error;
  if (ReadMidiFile(data, size, &file, &error)) {
    CheckFile(file);
    for (size_t k = 0; k < file.warnings.size(); ++k) {
      CheckMessage(file.warnings[k].offset, file.warnings[k].message, size);
      if (k > 0 && file.warnings[k].offset < file.warnings[k - 1].offset) Fail("warnings out of order");
    }
    return 0;
  }
  CheckMessage(error.offset, error.message, size);
  return 0;
}
