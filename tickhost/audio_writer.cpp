#include "tickhost/audio_writer.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The tracker convention: a machine sample of ±32768 is full scale.
constexpr float kTrackerFullScale = 32768.0f;
constexpr int kChunk = 1024;
constexpr double kSilenceDb = -200.0;  // what the summary shows for digital silence

int SndfileFormat(const AudioDestination& destination) {
  static const int kContainers[] = {SF_FORMAT_WAV, SF_FORMAT_FLAC, SF_FORMAT_RAW | SF_ENDIAN_LITTLE};
  static const int kFormats[] = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24};
  return kContainers[static_cast<int>(destination.container)] | kFormats[static_cast<int>(destination.format)];
}

double Decibels(double level) { return level > 0.0 ? 20.0 * std::log10(level) : kSilenceDb; }

// A file made by mkstemp is private; the finished file gets the permissions of any new file.
void GiveUsualPermissions(int fd) {
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

}  // namespace

double LevelStats::PeakDb() const { return Decibels(peak); }

double LevelStats::RmsDb() const {
  return samples > 0 ? Decibels(std::sqrt(sumOfSquares / static_cast<double>(samples))) : kSilenceDb;
}

bool ContainerOf(const std::string& path, Container* container) {
  struct Extension {
    const char* text;
    Container container;
  };
  static const Extension kExtensions[] = {{".wav", Container::kWav}, {".flac", Container::kFlac},
                                          {".raw", Container::kRaw}};
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const Extension& known : kExtensions) {
    if (extension == known.text) {
      *container = known.container;
      return true;
    }
  }
  return false;
}

AudioWriter::~AudioWriter() { Discard(); }

void AudioWriter::Discard() {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
  if (spool_ != nullptr) std::fclose(spool_);
  spool_ = nullptr;
}

bool AudioWriter::CopySpool() {
  std::rewind(spool_);
  char buffer[1 << 14];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, spool_)) > 0) {
    if (std::fwrite(buffer, 1, n, stdout) != n) return false;
  }
  return !std::ferror(spool_) && std::fflush(stdout) == 0;
}

bool AudioWriter::Open(const AudioDestination& destination, std::string* error) {
  destination_ = destination;
  scale_ = static_cast<float>(std::pow(10.0, destination.gainDb / 20.0)) / kTrackerFullScale;
  clips_ = destination.format != SampleFormat::kFloat;
  SF_INFO info{};
  info.samplerate = destination.sampleRate;
  info.channels = 1;
  info.format = SndfileFormat(destination);
  if (!sf_format_check(&info)) {
    *error = destination.path + ": this container cannot hold this sample format";
    return false;
  }
  int fd = STDOUT_FILENO;
  if (destination.path == "-" && destination.container != Container::kRaw) {
    // The encoder goes back to finish its header, which a pipe cannot do: spool, then copy.
    spool_ = std::tmpfile();
    if (spool_ == nullptr) {
      *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
      return false;
    }
    fd = fileno(spool_);
  } else if (destination.path != "-") {
    const fs::path target(destination.path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Hidden, in the same folder, so that the rename stays on one file system.
    std::string hidden(1, '.');
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (folder / hidden).string();
    fd = mkstemp(pattern.data());
    if (fd < 0) {
      *error = "cannot write " + destination.path + ": " + std::strerror(errno);
      return false;
    }
    temporary_ = pattern;
    GiveUsualPermissions(fd);
  }
  file_ = sf_open_fd(fd, SFM_WRITE, &info, temporary_.empty() ? SF_FALSE : SF_TRUE);
  if (file_ == nullptr) {
    *error = "cannot write " + destination.path + ": " + sf_strerror(nullptr);
    if (!temporary_.empty()) close(fd);
    Discard();
    return false;
  }
  // Samples beyond full scale are held at it in PCM files, instead of wrapping around.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // The peak chunk carries the time of writing; without it the same render gives the same file.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  return true;
}

bool AudioWriter::Write(const float* samples, int count) {
  float scaled[kChunk];
  for (int done = 0; done < count;) {
    const int n = std::min(kChunk, count - done);
    for (int k = 0; k < n; ++k) {
      const float x = samples[done + k] * scale_;
      const double magnitude = std::fabs(x);
      stats_.peak = std::max(stats_.peak, magnitude);
      stats_.sumOfSquares += magnitude * magnitude;
      stats_.clipped += clips_ && magnitude > 1.0;
      scaled[k] = x;
    }
    if (sf_write_float(file_, scaled, n) != n) {
      error_ = "cannot write " + destination_.path + ": " + sf_strerror(file_);
      return false;
    }
    stats_.samples += n;
    done += n;
  }
  return true;
}

bool AudioWriter::Commit(std::string* error) {
  sf_write_sync(file_);
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0) {
    *error = "cannot finish " + destination_.path + ": " + sf_error_number(closed);
    Discard();
    return false;
  }
  if (spool_ != nullptr && !CopySpool()) {
    *error = std::string("cannot write to standard output: ") + std::strerror(errno);
    Discard();
    return false;
  }
  if (!temporary_.empty()) {
    if (std::rename(temporary_.c_str(), destination_.path.c_str()) != 0) {
      *error = "cannot write " + destination_.path + ": " + std::strerror(errno);
      Discard();
      return false;
    }
    temporary_.clear();
  }
  Discard();
  return true;
}
