// Where a command's output file goes and how it replaces what is there: the one home of this for
// audio, pictures and wavetables. A regular file (new, or existing, or the target of a symbolic
// link) is written under a hidden temporary name in its own folder and renamed over the target only
// by Commit, so a failed run (a full disk, a stop signal) never damages it, and it keeps its
// permissions. A FIFO or a character device is written straight through, and so is "-", standard
// output. Any other kind of file, a folder among them, is refused, and so is a file the user may
// not write, as shell redirection and cp refuse it (root may write any).
#pragma once

#include <cstddef>
#include <string>

// Before any work: false with "cannot write PATH: why" when Open would refuse the path. Creates
// nothing, so that a command checks all of its outputs before it renders anything.
bool CheckOutputPath(const std::string& path, std::string* error);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // discards an uncommitted file
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the path for writing; false with "cannot write PATH: why". A FIFO waits here for a reader.
  bool Open(const std::string& path, std::string* error);
  int Descriptor() const { return fd_; }
  // Standard output, a FIFO or a character device: written in order, never sought.
  bool IsStream() const { return temporary_.empty(); }
  // Writes all the bytes; false when the system refused them (WriteFailure says why).
  bool Write(const void* bytes, size_t size);
  bool WriteFailed() const { return writeErrno_ != 0; }
  // "cannot write NAME: why", why being the first failed Write's reason.
  std::string WriteFailure() const { return Failure(writeErrno_); }
  // "cannot write NAME: " and the system's text for an errno value.
  std::string Failure(int errorNumber) const;
  std::string Failure(const std::string& why) const;
  // Puts the written file in place: syncs a regular file and renames it over the target, closes a
  // FIFO or a device. False with a reason; the target is then as it was.
  bool Commit(std::string* error);
  // Removes an uncommitted temporary file and closes what was opened here.
  void Discard();
  // The path as the user gave it, "standard output" for "-": for messages.
  std::string Name() const { return path_ == "-" ? "standard output" : path_; }

 private:
  std::string path_;
  std::string target_;     // the regular file that Commit replaces, symbolic links followed
  std::string temporary_;  // empty unless writing a regular file
  int fd_ = -1;
  bool ownsFd_ = false;  // opened here, closed here (not standard output)
  int writeErrno_ = 0;
};
