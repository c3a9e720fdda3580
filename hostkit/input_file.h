// The one reader of outside files: songs, MIDI files, Scala files, the plug-in's files. A file is
// opened once and read once into memory, so that a pipe, a FIFO or /dev/stdin (which a second
// open would find empty, or wait on for a writer that has gone) can be told by its bytes and then
// parsed from them. Every kind of file has a size limit, so that an endless one (/dev/zero) stops.
#pragma once

#include <cstddef>
#include <string>

// The most a kind of file may hold, and its name for the message that refuses more.
struct InputLimit {
  size_t bytes;
  const char* what;  // "a song file"
};

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;

  // Opens path for reading (a FIFO waits for its writer here); false with why: the system's
  // error, or "it is a folder".
  bool Open(const std::string& path, std::string* reason);
  // Reads on until at least size bytes are held or the file has ended: enough to tell a kind.
  bool ReadTo(size_t size, std::string* reason);
  // Reads to the end; refuses a file larger than the limit with "larger than 16 MiB, the limit
  // for a song file".
  bool ReadAll(const InputLimit& limit, std::string* reason);

  const std::string& Bytes() const { return bytes_; }
  std::string TakeBytes() { return std::move(bytes_); }
  // A regular file can be read again from its start, through Descriptor(), by another reader.
  bool Regular() const { return regular_; }
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  bool regular_ = false;
  bool ended_ = false;
  std::string bytes_;
};

// Reads the whole file at path within the limit; false with why, as InputFile says it.
bool ReadInputFile(const std::string& path, const InputLimit& limit, std::string* bytes, std::string* reason);
