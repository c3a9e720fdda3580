/*
 * Reads an outside file into memory through one POSIX descriptor. Open gets the descriptor, ReadTo
 * appends to the buffer until it holds enough or the file ends, and ReadAll builds on that to
 * enforce a size limit; ReadInputFile runs these in order and hands over the bytes. An InputFile
 * owns its descriptor, with -1 for none, and a move passes that ownership on.
 */
#include "hostkit/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

constexpr size_t kPiece = size_t{1} << 16;
constexpr size_t kMebibyte = size_t{1} << 20;

std::string SizeText(size_t bytes) {
  if (bytes % kMebibyte == 0) return std::to_string(bytes / kMebibyte) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      regular_(other.regular_),
      ended_(other.ended_),
      bytes_(std::move(other.bytes_)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    regular_ = other.regular_;
    ended_ = other.ended_;
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

bool InputFile::Open(const std::string& path, std::string* reason) {
  int fd = -1;
  do {
    // A signal can interrupt an open that waits, as on a FIFO, so EINTR tries again.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  // The local object owns the descriptor from here: a failed check closes it on return, and this
  // object keeps its earlier file.
  InputFile opened;
  opened.fd_ = fd;
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    *reason = "it is a folder";
    return false;
  }
  opened.regular_ = S_ISREG(status.st_mode);
  *this = std::move(opened);
  return true;
}

bool InputFile::ReadTo(size_t size, std::string* reason) {
  while (!ended_ && bytes_.size() < size) {
    const size_t held = bytes_.size();
    // Room is made for a full piece, so more than size bytes may end up held: asking for 10 of a
    // large file can leave 65536.
    bytes_.resize(held + kPiece);
    const ssize_t got = read(fd_, bytes_.data() + held, kPiece);
    // Saved before resize, which may change errno.
    const int error = errno;
    bytes_.resize(held + static_cast<size_t>(got > 0 ? got : 0));
    if (got == 0) ended_ = true;
    if (got < 0 && error != EINTR) {
      *reason = std::strerror(error);
      return false;
    }
  }
  return true;
}

bool InputFile::ReadAll(const InputLimit& limit, std::string* reason) {
  // One byte past the limit tells a file that is too large from one that fills it exactly.
  if (!ReadTo(limit.bytes + 1, reason)) return false;
  if (bytes_.size() > limit.bytes) {
    *reason = "larger than " + SizeText(limit.bytes) + ", the limit for " + limit.what;
    return false;
  }
  return true;
}

bool ReadInputFile(const std::string& path, const InputLimit& limit, std::string* bytes, std::string* reason) {
  InputFile file;
  if (!file.Open(path, reason) || !file.ReadAll(limit, reason)) return false;
  *bytes = file.TakeBytes();
  return true;
}
