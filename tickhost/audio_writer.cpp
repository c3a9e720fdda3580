#include "tickhost/audio_writer.h"

#include <fcntl.h>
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
// Samples gathered before each write: a render's small blocks would otherwise cost a system call
// each, which took a fifth of a long render's time.
constexpr int kChunk = 1 << 15;
constexpr double kSilenceDb = -200.0;  // what the summary shows for digital silence
constexpr int kMaxLinks = 40;          // as the kernel follows them

const int kBytesPerSample[] = {4, 2, 3};  // by SampleFormat

double Decibels(double level) { return level > 0.0 ? 20.0 * std::log10(level) : kSilenceDb; }

// A file made by mkstemp is private; the finished file gets the permissions of any new file.
void GiveUsualPermissions(int fd) {
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

// A replaced file keeps its owner where the system allows it, and its permissions.
void KeepPermissions(int fd, const struct stat& status) {
  if (fchown(fd, status.st_uid, status.st_gid) != 0) {
    // Not the owner's to give away: the file becomes ours, as any new file would.
  }
  fchmod(fd, status.st_mode & 07777);
}

// Follows symbolic links to the file they name, which need not exist yet.
bool FollowLinks(std::string* path, std::string* error) {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat status;
    if (lstat(path->c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    std::error_code failed;
    const fs::path link = fs::read_symlink(*path, failed);
    if (failed) {
      *error = failed.message();
      return false;
    }
    *path = (link.is_absolute() ? link : fs::path(*path).parent_path() / link).string();
  }
  *error = std::strerror(ELOOP);
  return false;
}

bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n <= 0) return false;  // an interrupting signal ends the copy too
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

double LevelStats::PeakDb() const { return Decibels(peak); }

double LevelStats::RmsDb() const {
  return samples > 0 ? Decibels(std::sqrt(sumOfSquares / static_cast<double>(samples))) : kSilenceDb;
}

int SndfileFormat(const AudioDestination& destination) {
  const int bytes = kBytesPerSample[static_cast<int>(destination.format)];
  const bool outgrowsWav = destination.maxSamples > kWavDataLimit / bytes;
  const int containers[] = {outgrowsWav ? SF_FORMAT_RF64 : SF_FORMAT_WAV, SF_FORMAT_FLAC,
                            SF_FORMAT_RAW | SF_ENDIAN_LITTLE};
  static const int kFormats[] = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24};
  return containers[static_cast<int>(destination.container)] | kFormats[static_cast<int>(destination.format)];
}

bool ContainerOf(const std::string& path, Container* container) {
  struct Extension {
    const char* text;
    Container container;
  };
  static const Extension kExtensions[] = {
      {".wav", Container::kWav}, {".flac", Container::kFlac}, {".raw", Container::kRaw}};
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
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
  if (ownsStream_) close(stream_);
  ownsStream_ = false;
  stream_ = -1;
}

std::string AudioWriter::Name() const { return destination_.path == "-" ? "standard output" : destination_.path; }

bool AudioWriter::CopySpool() {
  std::rewind(spool_);
  char buffer[1 << 14];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, spool_)) > 0) {
    if (!WriteAll(stream_, buffer, n)) return false;
  }
  return !std::ferror(spool_);
}

// Decides where the bytes go: stream_ for a FIFO, a character device or standard output, else a
// temporary file beside the regular file target_ that Commit replaces. Returns the descriptor
// libsndfile writes to, or -1 with a reason.
int AudioWriter::OpenTarget(std::string* error) {
  const std::string& path = destination_.path;
  const auto fail = [&](const std::string& why) {
    *error = "cannot write " + path + ": " + why;
    return -1;
  };
  if (path == "-") {
    stream_ = STDOUT_FILENO;
    return stream_;
  }
  target_ = path;
  std::string why;
  if (!FollowLinks(&target_, &why)) return fail(why);
  struct stat status;
  const bool exists = stat(target_.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return fail(std::strerror(errno));
  if (exists && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
    // Replacing these would take them away from whoever uses them; a FIFO waits here for a reader.
    stream_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (stream_ < 0) return fail(std::strerror(errno));
    ownsStream_ = true;
    return stream_;
  }
  if (exists && S_ISDIR(status.st_mode)) return fail("it is a folder");
  if (exists && !S_ISREG(status.st_mode))
    return fail("only a regular file, a FIFO or a character device is written");
  const fs::path target(target_);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  struct stat folderStatus;
  if (stat(folder.c_str(), &folderStatus) != 0 && errno == ENOENT) {
    return fail("the folder " + folder.string() + " does not exist");
  }
  // Hidden, in the target's folder, so that the rename stays on one file system.
  std::string hidden(1, '.');
  hidden += target.filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (folder / hidden).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return fail(std::strerror(errno));
  temporary_ = pattern;
  if (exists) {
    KeepPermissions(fd, status);
  } else {
    GiveUsualPermissions(fd);
  }
  return fd;
}

float OutputScale(double gainDb) { return static_cast<float>(std::pow(10.0, gainDb / 20.0)) / kTrackerFullScale; }

bool AudioWriter::Open(const AudioDestination& destination, std::string* error) {
  destination_ = destination;
  scale_ = OutputScale(destination.gainDb);
  SF_INFO info{};
  info.samplerate = destination.sampleRate;
  info.channels = 1;
  info.format = SndfileFormat(destination);
  if (!sf_format_check(&info)) {
    *error = destination.path + ": this container cannot hold this sample format";
    return false;
  }
  int fd = OpenTarget(error);
  if (fd < 0) {
    Discard();
    return false;
  }
  if (stream_ >= 0 && destination.container != Container::kRaw) {
    // The encoder goes back to finish its header, which a pipe cannot do: spool, then copy.
    spool_ = std::tmpfile();
    if (spool_ == nullptr) {
      *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
      Discard();
      return false;
    }
    fd = fileno(spool_);
  }
  file_ = sf_open_fd(fd, SFM_WRITE, &info, temporary_.empty() ? SF_FALSE : SF_TRUE);
  if (file_ == nullptr) {
    *error = "cannot write " + destination.path + ": " + sf_strerror(nullptr);
    if (!temporary_.empty()) close(fd);
    Discard();
    return false;
  }
  pending_.assign(kChunk, 0.0f);
  pendingCount_ = 0;
  // Samples beyond full scale are held at it in PCM files, instead of wrapping around.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // The peak chunk carries the time of writing; without it the same render gives the same file.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
    // An RF64 file that ends up small enough is finished as a WAV file.
    sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  }
  return true;
}

namespace {

// to = from × scale, with the level statistics of the scaled samples, four samples at a time
// (GCC's portable vectors). A float's square is exact in double, so only the order of the sums
// differs from one running sum, in the last bits of the RMS; the peak is the same whatever the order.
void ScaleAndMeasure(const float* from, float* to, int n, float scale, LevelStats& stats) {
  using Float4 = float __attribute__((vector_size(16)));
  using Int4 = int32_t __attribute__((vector_size(16)));
  using Double2 = double __attribute__((vector_size(16)));
  constexpr int kLanes = 4;
  Float4 peak = {};
  Int4 over = {};    // −1 per sample over full scale; a chunk holds far fewer than 2^31
  Double2 low = {};  // the squares of lanes 0 and 1, and of lanes 2 and 3
  Double2 high = {};
  int k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    Float4 x;
    std::memcpy(&x, from + k, sizeof(x));
    x *= scale;
    std::memcpy(to + k, &x, sizeof(x));
    const Float4 magnitude = x < 0.0f ? -x : x;
    peak = magnitude > peak ? magnitude : peak;
    over += magnitude > 1.0f;
    const Double2 first = {magnitude[0], magnitude[1]};
    const Double2 second = {magnitude[2], magnitude[3]};
    low += first * first;
    high += second * second;
  }
  double sum = (low[0] + low[1]) + (high[0] + high[1]);
  for (int lane = 0; lane < kLanes; ++lane) {
    stats.peak = std::max(stats.peak, static_cast<double>(peak[lane]));
    stats.overFullScale -= over[lane];
  }
  for (; k < n; ++k) {
    const float x = from[k] * scale;
    const double magnitude = std::fabs(x);
    stats.peak = std::max(stats.peak, magnitude);
    sum += magnitude * magnitude;
    stats.overFullScale += magnitude > 1.0 ? 1 : 0;
    to[k] = x;
  }
  stats.sumOfSquares += sum;
}

}  // namespace

bool AudioWriter::Write(const float* samples, int count) {
  for (int done = 0; done < count;) {
    const int n = std::min(kChunk - pendingCount_, count - done);
    ScaleAndMeasure(samples + done, pending_.data() + pendingCount_, n, scale_, stats_);
    done += n;
    pendingCount_ += n;
    if (pendingCount_ == kChunk && !Flush()) return false;
  }
  return true;
}

bool AudioWriter::Flush() {
  const sf_count_t n = pendingCount_;
  if (n > 0 && sf_write_float(file_, pending_.data(), n) != n) {
    error_ = "cannot write " + Name() + ": " + sf_strerror(file_);
    return false;
  }
  stats_.samples += n;
  pendingCount_ = 0;
  return true;
}

bool AudioWriter::Commit(std::string* error) {
  if (!Flush()) {
    *error = error_;
    Discard();
    return false;
  }
  sf_write_sync(file_);
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0) {
    *error = "cannot finish " + destination_.path + ": " + sf_error_number(closed);
    Discard();
    return false;
  }
  if (spool_ != nullptr && !CopySpool()) {
    *error = "cannot write " + Name() + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  if (ownsStream_) {
    ownsStream_ = false;
    if (close(stream_) != 0) {
      *error = "cannot write " + Name() + ": " + std::strerror(errno);
      Discard();
      return false;
    }
  }
  if (!temporary_.empty()) {
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
      *error = "cannot write " + destination_.path + ": " + std::strerror(errno);
      Discard();
      return false;
    }
    temporary_.clear();
  }
  Discard();
  return true;
}
