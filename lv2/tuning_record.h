// The plug-in's tuning apart from its ports: where the tuning in effect came from, the Scala scale
// and keyboard map the worker loaded, and the text form in which a session keeps the twelve offsets. The audio
// thread publishes the tuning without a lock; the worker, save() and restore() share the files
// under a lock of their own, which the audio thread never takes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "hostkit/tuning_message.h"
#include "lv2/notify_message.h"

// The last one wins: a move of a tuning port (all twelve ports' values then count), a loaded file
// or a tuning message.
enum class TuningSource : uint8_t { kPorts, kFile, kMessage };

// Which of the two Scala files a path names.
enum class ScalaKind : uint8_t { kScale, kKeyboard };

// A Scala file as a session keeps it: its name and its whole text.
struct ScalaFile {
  bool given = false;
  std::string name;
  std::string text;
};

// The files that made a tuning: a scale (without one, 12-tone equal temperament) and a keyboard
// map (without one, degree 0 on C). A new file of either kind joins the other of the latest pair.
struct LoadedFiles {
  uint32_t serial = 0;  // 0: none
  ScalaFile scale;
  ScalaFile keyboard;
};

// What the worker hands back to the audio thread: a plain record, copied through the host.
struct ScaleResponse {
  uint32_t serial;
  TuningOffsets offsets;
  TuningNames names;  // for the window
};

struct TuningSnapshot {
  TuningSource source = TuningSource::kPorts;
  TuningOffsets offsets{};
  uint32_t fileSerial = 0;  // the file that set the tuning last, 0 if none
};

class TuningRecord {
 public:
  TuningRecord();
  // [audio thread, restore] no allocation, no lock.
  void Publish(const TuningSnapshot& snapshot);
  // [any thread] the latest published snapshot, read without a lock.
  TuningSnapshot Read() const;

  // [worker] reads a Scala file and parses it with the other file of the latest pair; the
  // response for the audio thread, or the error ("FILE:LINE: message", or why the file could not
  // be read), which leaves the latest pair as it was.
  bool Load(ScalaKind kind, const std::string& path, ScaleResponse* response, std::string* error);
  // [restore] the files of a session, as if loaded (none given: the next load starts afresh); the
  // pair's serial.
  uint32_t Remember(const LoadedFiles& files);
  // [save] the files with that serial, if they are the pair in effect or the latest load.
  bool Files(uint32_t serial, LoadedFiles* files) const;

 private:
  uint32_t Keep(LoadedFiles files);
  LoadedFiles Latest() const;

  std::atomic<uint32_t> sequence_{0};  // odd while a snapshot is being written
  std::atomic<uint8_t> source_{0};
  std::atomic<int16_t> tenths_[kAttributeCount];
  std::atomic<uint32_t> fileSerial_{0};

  mutable std::mutex filesMutex_;
  LoadedFiles files_[2];  // the pair in effect and the latest load, which may be on its way
  int latest_ = 0;        // which of them the latest load is
  uint32_t lastSerial_ = 0;
};

// The offsets as a session keeps them: twelve integers (tenths of a cent, C to B) separated by
// spaces; the parse takes exactly that, each within the attributes' reach.
std::string OffsetsText(const TuningOffsets& offsets);
bool ParseOffsetsText(const std::string& text, TuningOffsets* offsets);
const char* TuningSourceName(TuningSource source);
// A file's name or text as a session's string can hold it, which a host writes and reads back the
// same: well-formed UTF-8 as it is, and each other byte, zero too, as \xNN (lower-case hex). File
// names on Linux are bytes, and Scala files are often Latin-1.
std::string SessionText(std::string_view bytes);
bool ParseTuningSource(const std::string& text, TuningSource* source);
// The files' names as the window shows them: their session text, empty for a file not given.
TuningNames NamesOf(const LoadedFiles& files);
