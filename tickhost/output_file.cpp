#include "tickhost/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // as the kernel follows them

enum class Kind { kStandardOutput, kStream, kRegular };

// What an output path names, once it is known that the user may write it.
struct Examined {
  Kind kind = Kind::kRegular;
  std::string target;  // symbolic links followed
  bool exists = false;
  struct stat status {};
  fs::path folder;  // a regular file's, where its temporary file goes
};

// Follows symbolic links to the file they name, which need not exist yet.
bool FollowLinks(std::string* path, std::string* why) {
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat status;
    if (lstat(path->c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    std::error_code failed;
    const fs::path link = fs::read_symlink(*path, failed);
    if (failed) {
      *why = failed.message();
      return false;
    }
    *path = (link.is_absolute() ? link : fs::path(*path).parent_path() / link).string();
  }
  *why = std::strerror(ELOOP);
  return false;
}

// As the kernel would decide for this process's effective user: root may write a mode 444 file,
// as its shell redirection does, and nobody may write on a read-only file system.
bool MayWrite(const std::string& path, int access, std::string* why) {
  if (faccessat(AT_FDCWD, path.c_str(), access, AT_EACCESS) == 0) return true;
  *why = std::strerror(errno);
  return false;
}

bool Examine(const std::string& path, Examined* out, std::string* why) {
  if (path == "-") {
    out->kind = Kind::kStandardOutput;
    return true;
  }
  out->target = path;
  if (!FollowLinks(&out->target, why)) return false;
  out->exists = stat(out->target.c_str(), &out->status) == 0;
  if (!out->exists && errno != ENOENT) {
    *why = std::strerror(errno);
    return false;
  }
  const mode_t mode = out->status.st_mode;
  if (out->exists && (S_ISFIFO(mode) || S_ISCHR(mode))) {
    // Replacing these would take them away from whoever uses them; a FIFO waits for a reader.
    out->kind = Kind::kStream;
    return MayWrite(out->target, W_OK, why);
  }
  if (out->exists && S_ISDIR(mode)) {
    *why = "it is a folder";
    return false;
  }
  if (out->exists && !S_ISREG(mode)) {
    *why = "only a regular file, a FIFO or a character device is written";
    return false;
  }
  const fs::path target(out->target);
  out->folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  struct stat folderStatus;
  if (stat(out->folder.c_str(), &folderStatus) != 0 && errno == ENOENT) {
    *why = "the folder " + out->folder.string() + " does not exist";
    return false;
  }
  // The rename needs only the folder's permission; the file's own is honoured as a writer into it
  // would have to.
  if (out->exists && !MayWrite(out->target, W_OK, why)) return false;
  return MayWrite(out->folder.string(), W_OK | X_OK, why);
}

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

}  // namespace

bool CheckOutputPath(const std::string& path, std::string* error) {
  Examined examined;
  std::string why;
  if (Examine(path, &examined, &why)) return true;
  *error = "cannot write " + path + ": " + why;
  return false;
}

OutputFile::~OutputFile() { Discard(); }

std::string OutputFile::Failure(int errorNumber) const { return Failure(std::string(std::strerror(errorNumber))); }

std::string OutputFile::Failure(const std::string& why) const { return "cannot write " + Name() + ": " + why; }

bool OutputFile::Open(const std::string& path, std::string* error) {
  Discard();
  path_ = path;
  writeErrno_ = 0;
  Examined examined;
  std::string why;
  if (!Examine(path, &examined, &why)) {
    *error = Failure(why);
    return false;
  }
  if (examined.kind == Kind::kStandardOutput) {
    fd_ = STDOUT_FILENO;
    return true;
  }
  if (examined.kind == Kind::kStream) {
    fd_ = open(examined.target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      *error = Failure(errno);
      return false;
    }
    ownsFd_ = true;
    return true;
  }
  // Hidden, in the target's folder, so that the rename stays on one file system.
  std::string hidden(1, '.');
  hidden += fs::path(examined.target).filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (examined.folder / hidden).string();
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    *error = Failure(errno);
    return false;
  }
  ownsFd_ = true;
  temporary_ = pattern;
  target_ = examined.target;
  if (examined.exists) {
    KeepPermissions(fd_, examined.status);
  } else {
    GiveUsualPermissions(fd_);
  }
  return true;
}

bool OutputFile::Write(const void* bytes, size_t size) {
  if (writeErrno_ != 0) return false;
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = write(fd_, at, size);
    if (n <= 0) {
      // An interrupting signal ends the write too: a stop signal must not wait for a slow reader.
      writeErrno_ = n < 0 ? errno : EIO;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Commit(std::string* error) {
  const auto fail = [&](const std::string& why) {
    *error = why;
    Discard();
    return false;
  };
  if (writeErrno_ != 0) return fail(WriteFailure());
  // A full disk may show only here, on file systems that write late.
  if (!temporary_.empty() && fsync(fd_) != 0) return fail(Failure(errno));
  if (ownsFd_) {
    ownsFd_ = false;
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) return fail(Failure(errno));
  }
  fd_ = -1;
  if (!temporary_.empty()) {
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(Failure(errno));
    temporary_.clear();
  }
  return true;
}

void OutputFile::Discard() {
  if (ownsFd_) close(fd_);
  ownsFd_ = false;
  fd_ = -1;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}
