/*
 * Watch puts the file's folder under inotify, and Saved, called once the descriptor polls
 * readable, drains the queued events and looks for the file's name.
 */
#include "tickhost/play/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FileWatch::Watch(const std::string& path, std::string* error) {
  const std::filesystem::path file(path);
  name_ = file.filename().string();
  // A bare "song.txt" has an empty parent path, so the current folder is watched.
  const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Written and closed (saved in place), or moved in under the name (saved by rename).
  if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    *error = "cannot watch " + folder + " for changes to " + name_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FileWatch::Saved() {
  bool saved = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof(buffer));
    // The descriptor is non-blocking, so an emptied queue gives -1 here and ends the loop.
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name_ == event->name) saved = true;
      // len counts the name's null padding: 16 + 16 steps 32 bytes.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return saved;
}
