/*
 * Turns a folder's path into a sorted list of entries, and an entry's index into either a new list
 * or a file's path. Read tidies the path, then replaces the old list with what it finds on the
 * disk. Choose steps into a folder by calling Read again with the same extension, or joins folder
 * and name for a file. An index is therefore good just for the list of the latest Read.
 */
#include "lv2/ui/file_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

bool EndsWithFolded(const std::string& name, const std::string& extension) {
  // A name that is nothing but the extension does not count; std::equal also needs name to be no
  // shorter than extension.
  if (name.size() <= extension.size()) return false;
  return std::equal(extension.rbegin(), extension.rend(), name.rbegin(), [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder without "." and ".." parts or doubled slashes, so that ".." steps to a real parent.
std::string Normal(const std::string& folder) {
  if (folder.empty() || folder[0] != '/' || folder.size() > FileList::kMaxPath) return "/";
  std::string out;
  size_t start = 1;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string part = folder.substr(start, end - start);
    if (part == "..") {
      // "/a/./b//../c" builds "/a", "/a/b", "/a" again and then "/a/c"; ".." at the root changes
      // nothing.
      out.erase(out.empty() ? 0 : out.rfind('/'));
    } else if (!part.empty() && part != ".") {
      out += "/" + part;
    }
    start = end + 1;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

void FileList::Read(const std::string& folder, const std::string& extension) {
  folder_ = Normal(folder);
  extension_ = extension;
  entries_.clear();
  message_.clear();
  if (folder_ != "/") entries_.push_back({"..", true});
  DIR* dir = opendir(folder_.c_str());
  if (dir == nullptr) {
    message_ = "cannot read " + folder_ + ": " + std::strerror(errno);
    return;
  }
  std::vector<Entry> found;
  while (const dirent* e = readdir(dir)) {
    const size_t length = std::strlen(e->d_name);
    // The leading dot also drops the folder's own "." and ".."; the parent was added above.
    if (e->d_name[0] == '.' || length > kMaxName || folder_.size() + 1 + length > kMaxPath) continue;
    if (found.size() == kMaxEntries) {
      message_ = "showing the first " + std::to_string(kMaxEntries) + " entries";
      break;
    }
    // stat follows a link to what it names; an entry that cannot be looked at is left out.
    struct stat info {};
    const std::string name(e->d_name, length);
    if (stat(Join(folder_, name).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      found.push_back({name, true});
    } else if (S_ISREG(info.st_mode) && EndsWithFolded(name, extension_)) {
      found.push_back({name, false});
    }
  }
  closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const Entry& a, const Entry& b) { return a.folder != b.folder ? a.folder : a.name < b.name; });
  // ".." was kept out of the sort and so stays on top.
  entries_.insert(entries_.end(), found.begin(), found.end());
}

std::string FileList::Choose(size_t i) {
  if (i >= entries_.size()) return {};
  // A copy, since Read clears entries_ and a reference would dangle.
  const Entry e = entries_[i];
  if (e.folder) {
    Read(Join(folder_, e.name), extension_);
    return {};
  }
  return Join(folder_, e.name);
}
