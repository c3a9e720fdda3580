// Tells when a file has been saved, by watching its folder with inotify: editors that write a new
// file and rename it over the old one (vim, emacs, most IDEs) replace the file that a watch on
// the file itself would follow away, while a watch on the folder sees the new name arrive.
#pragma once

#include <string>

class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // False with the reason when the folder cannot be watched.
  bool Watch(const std::string& path, std::string* error);
  int Descriptor() const { return fd_; }  // readable when something happened in the folder
  // Reads what happened, without waiting; true when the file was written or replaced.
  bool Saved();

 private:
  int fd_ = -1;
  std::string name_;
};
