#include "tickhost/audio_writer.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "hostkit/machine_output.h"
#include "tickhost/decibels.h"

namespace {

namespace fs = std::filesystem;

// Samples gathered before each write: a render's small blocks would otherwise cost a system call
// each, which took a fifth of a long render's time.
constexpr int kChunk = 1 << 15;
constexpr double kSilenceDb = -200.0;  // what the summary shows for digital silence

const int kBytesPerSample[] = {4, 2, 3};  // by SampleFormat

// libsndfile's reason in tickhost's words: a failed system call as the system tells it, without
// libsndfile's "System error : " around it.
std::string SndfileReason(SNDFILE* file) {
  std::string text = sf_strerror(file);
  const std::string wrapper = "System error : ";
  if (text.rfind(wrapper, 0) == 0) {
    text.erase(0, wrapper.size());
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

double LevelStats::PeakDb() const { return AmplitudeDb(peak, kSilenceDb); }

double LevelStats::UnclippedPeakDb() const { return AmplitudeDb(unclippedPeak, kSilenceDb); }

double LevelStats::RmsDb() const {
  return samples > 0 ? AmplitudeDb(std::sqrt(sumOfSquares / static_cast<double>(samples)), kSilenceDb)
                     : kSilenceDb;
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
  if (spool_ != nullptr) std::fclose(spool_);
  spool_ = nullptr;
  output_.Discard();
}

bool AudioWriter::CopySpool() {
  std::rewind(spool_);
  char buffer[1 << 14];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, spool_)) > 0) {
    if (!output_.Write(buffer, n)) return false;
  }
  return !std::ferror(spool_);
}

bool AudioWriter::Open(const AudioDestination& destination, std::string* error) {
  destination_ = destination;
  scale_ = GainFactor(destination.gainDb) / destination.inputFullScale;
  // A PCM file holds full scale at the most: its statistics are those of what it holds.
  ceiling_ = destination.format == SampleFormat::kFloat ? HUGE_VALF : 1.0f;
  SF_INFO info{};
  info.samplerate = destination.sampleRate;
  info.channels = 1;
  info.format = SndfileFormat(destination);
  if (!sf_format_check(&info)) {
    *error = destination.path + ": this container cannot hold this sample format";
    return false;
  }
  if (!output_.Open(destination.path, error)) {
    Discard();
    return false;
  }
  int fd = output_.Descriptor();
  if (output_.IsStream() && destination.container != Container::kRaw) {
    // The encoder goes back to finish its header, which a pipe cannot do: spool, then copy.
    spool_ = std::tmpfile();
    if (spool_ == nullptr) {
      *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
      Discard();
      return false;
    }
    fd = fileno(spool_);
  }
  // The descriptor stays the OutputFile's (or the spool's) to close.
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file_ == nullptr) {
    *error = output_.Failure(SndfileReason(nullptr));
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

bool AudioWriter::AddChunk(const char* id, const std::string& data, std::string* error) {
  SF_CHUNK_INFO chunk{};
  std::memcpy(chunk.id, id, 4);
  chunk.id_size = 4;
  chunk.datalen = static_cast<unsigned>(data.size());
  chunk.data = const_cast<char*>(data.data());
  if (sf_set_chunk(file_, &chunk) == SF_ERR_NO_ERROR) return true;
  *error = output_.Failure(std::string("cannot add the ") + id + " chunk: " + SndfileReason(file_));
  return false;
}

namespace {

// to = from × scale, with the level statistics of the scaled samples as the file holds them (held
// at ceiling), four samples at a time (GCC's portable vectors). A float's square is exact in double,
// so only the order of the sums differs from one running sum, in the last bits of the RMS; the
// peak is the same whatever the order.
void ScaleAndMeasure(const float* from, float* to, int n, float scale, float ceiling, LevelStats& stats) {
  using Float4 = float __attribute__((vector_size(16)));
  using Int4 = int32_t __attribute__((vector_size(16)));
  using Double2 = double __attribute__((vector_size(16)));
  constexpr int kLanes = 4;
  const Float4 top = {ceiling, ceiling, ceiling, ceiling};
  Float4 peak = {};
  Float4 unclipped = {};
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
    unclipped = magnitude > unclipped ? magnitude : unclipped;
    over += magnitude > 1.0f;
    const Float4 held = magnitude > top ? top : magnitude;
    peak = held > peak ? held : peak;
    const Double2 first = {held[0], held[1]};
    const Double2 second = {held[2], held[3]};
    low += first * first;
    high += second * second;
  }
  double sum = (low[0] + low[1]) + (high[0] + high[1]);
  for (int lane = 0; lane < kLanes; ++lane) {
    stats.peak = std::max(stats.peak, static_cast<double>(peak[lane]));
    stats.unclippedPeak = std::max(stats.unclippedPeak, static_cast<double>(unclipped[lane]));
    stats.overFullScale -= over[lane];
  }
  for (; k < n; ++k) {
    const float x = from[k] * scale;
    const float magnitude = std::fabs(x);
    const double held = std::min(magnitude, ceiling);
    stats.peak = std::max(stats.peak, held);
    stats.unclippedPeak = std::max(stats.unclippedPeak, static_cast<double>(magnitude));
    sum += held * held;
    stats.overFullScale += magnitude > 1.0f ? 1 : 0;
    to[k] = x;
  }
  stats.sumOfSquares += sum;
}

}  // namespace

bool AudioWriter::Write(const float* samples, int count) {
  for (int done = 0; done < count;) {
    const int n = std::min(kChunk - pendingCount_, count - done);
    ScaleAndMeasure(samples + done, pending_.data() + pendingCount_, n, scale_, ceiling_, stats_);
    done += n;
    pendingCount_ += n;
    if (pendingCount_ == kChunk && !Flush()) return false;
  }
  return true;
}

bool AudioWriter::Flush() {
  const sf_count_t n = pendingCount_;
  if (n > 0 && sf_write_float(file_, pending_.data(), n) != n) {
    error_ = output_.Failure(SndfileReason(file_));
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
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0) {
    *error = "cannot finish " + destination_.path + ": " + sf_error_number(closed);
    Discard();
    return false;
  }
  if (spool_ != nullptr && !CopySpool()) {
    *error = output_.WriteFailed() ? output_.WriteFailure() : output_.Failure(errno);
    Discard();
    return false;
  }
  if (!output_.Commit(error)) {
    Discard();
    return false;
  }
  Discard();
  return true;
}
