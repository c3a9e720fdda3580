// One folder's entries for the window's own file chooser, for hosts without a file dialog: ".."
// (but at the root), the subfolders to step into, and the files with one extension (".scl",
// ".kbm", in any case), each group sorted by name; hidden entries are left out. Bounded: the
// first kMaxEntries the folder gives, names of at most kMaxName bytes and paths of at most
// kMaxPath; a folder that cannot be read lists only ".." and says why. The UI thread only: it
// reads the disk.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class FileList {
 public:
  static constexpr size_t kMaxEntries = 1000;
  static constexpr size_t kMaxName = 255;   // Linux's NAME_MAX
  static constexpr size_t kMaxPath = 4095;  // Linux's PATH_MAX without the terminating zero

  struct Entry {
    std::string name;
    bool folder;
  };

  // [UI thread] the folder, an absolute path (anything else reads the root), for files of extension.
  void Read(const std::string& folder, const std::string& extension);

  const std::string& Folder() const { return folder_; }
  const std::vector<Entry>& Entries() const { return entries_; }
  // Why the folder could not be read, or that it holds more than is shown; empty otherwise.
  const std::string& Message() const { return message_; }

  // [UI thread] entry i: a folder (".." the parent) is read in the list's place and gives an empty
  // path; a file gives its path. Out of range: nothing.
  std::string Choose(size_t i);

 private:
  std::string folder_ = "/";
  std::string extension_;
  std::vector<Entry> entries_;
  std::string message_;
};
