// Writes mono audio through libsndfile, scaled from the machine's range to the file's, and keeps
// the level statistics of what it wrote. The file is put in place by an OutputFile (a regular file
// replaced only by Commit, a FIFO or a character device written straight through, "-" standard
// output); the containers that need seeking are spooled for the ones written straight through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hostkit/machine_output.h"
#include "tickhost/output_file.h"

enum class Container { kWav, kFlac, kRaw };
enum class SampleFormat { kFloat, kPcm16, kPcm24 };

struct AudioDestination {
  std::string path;  // "-": standard output
  Container container = Container::kWav;
  SampleFormat format = SampleFormat::kFloat;
  int32_t sampleRate = 44100;
  double gainDb = 0.0;     // on top of the tracker scale, where 32768 is full scale
  int64_t maxSamples = 0;  // the longest the render can become: a WAV that may outgrow 4 GiB is RF64
  float inputFullScale = kMachineFullScale;  // the input sample that is full scale: the machine's unless told
};

// What was written, after scaling: for the summary and the warnings. In a PCM format the peak and
// the RMS are those of the clipped samples the file holds.
struct LevelStats {
  int64_t samples = 0;
  int64_t overFullScale = 0;  // clipped in a PCM format, kept in float
  double peak = 0.0;
  double unclippedPeak = 0.0;  // before a PCM format's clipping
  double sumOfSquares = 0.0;

  double PeakDb() const;
  double UnclippedPeakDb() const;
  double RmsDb() const;
};

// The most sample data a WAV file holds: its sizes are 32-bit, and the header counts too.
constexpr int64_t kWavDataLimit = 0xffffffffLL - 4096;

// The libsndfile format for the destination: RF64 in place of WAV when maxSamples would not fit
// kWavDataLimit (libsndfile turns it back into WAV if the render ends short enough).
int SndfileFormat(const AudioDestination& destination);

class AudioWriter {
 public:
  AudioWriter() = default;
  ~AudioWriter();  // discards an uncommitted file
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // False with a one-line reason when the output cannot be created.
  bool Open(const AudioDestination& destination, std::string* error);
  // Adds a chunk of a WAV file (four-letter id) ahead of the audio: after Open, before any Write.
  bool AddChunk(const char* id, const std::string& data, std::string* error);
  // Scales and writes machine samples, gathered into large writes; false when a write failed
  // (error() says why).
  bool Write(const float* samples, int count);
  // Finishes the file and moves it into place; false with a reason.
  bool Commit(std::string* error);

  const LevelStats& Stats() const { return stats_; }
  const std::string& Error() const { return error_; }

 private:
  void Discard();
  bool CopySpool();
  bool Flush();  // writes the gathered samples

  AudioDestination destination_;
  struct sf_private_tag* file_ = nullptr;
  OutputFile output_;
  std::FILE* spool_ = nullptr;  // the stream's file until it is complete
  float scale_ = 1.0f;
  float ceiling_ = 0.0f;        // what the statistics measure at most: full scale in PCM
  std::vector<float> pending_;  // pendingCount_ scaled samples, not yet written
  int pendingCount_ = 0;
  LevelStats stats_;
  std::string error_;
};

// The file's container from its extension (.wav, .flac, .raw); false when it names none of them.
bool ContainerOf(const std::string& path, Container* container);
