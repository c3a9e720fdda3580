// Writes mono audio through libsndfile, scaled from the machine's range to the file's, and keeps
// the level statistics of what it wrote. A file is written under a temporary name in its own
// folder and renamed over the target only by Commit, so a failed render never damages an existing
// file; "-" writes to standard output, for the containers that need no seeking.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum class Container { kWav, kFlac, kRaw };
enum class SampleFormat { kFloat, kPcm16, kPcm24 };

struct AudioDestination {
  std::string path;  // "-": standard output
  Container container = Container::kWav;
  SampleFormat format = SampleFormat::kFloat;
  int32_t sampleRate = 44100;
  double gainDb = 0.0;  // on top of the tracker scale, where 32768 is full scale
};

// What was written, after scaling: for the summary and the clip warning.
struct LevelStats {
  int64_t samples = 0;
  int64_t clipped = 0;  // beyond full scale in a PCM format
  double peak = 0.0;
  double sumOfSquares = 0.0;

  double PeakDb() const;
  double RmsDb() const;
};

class AudioWriter {
 public:
  AudioWriter() = default;
  ~AudioWriter();  // discards an uncommitted file
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // False with a one-line reason when the output cannot be created.
  bool Open(const AudioDestination& destination, std::string* error);
  // Scales and writes machine samples; false when the write failed (error() says why).
  bool Write(const float* samples, int count);
  // Finishes the file and moves it into place; false with a reason.
  bool Commit(std::string* error);

  const LevelStats& Stats() const { return stats_; }
  const std::string& Error() const { return error_; }

 private:
  void Discard();
  bool CopySpool();

  AudioDestination destination_;
  struct sf_private_tag* file_ = nullptr;
  std::string temporary_;      // empty for standard output
  std::FILE* spool_ = nullptr;  // standard output's file until it is complete
  float scale_ = 1.0f;
  bool clips_ = false;
  LevelStats stats_;
  std::string error_;
};

// The file's container from its extension (.wav, .flac, .raw); false when it names none of them.
bool ContainerOf(const std::string& path, Container* container);
