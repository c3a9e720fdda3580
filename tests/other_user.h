// Running a shell command as an unprivileged user, for the tests of what a user may not write:
// root, who runs CI, may write any file whatever its mode, so there the refusal is seen only by
// running as someone else.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct OtherUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// "nobody", when the tests run as root and it exists; false otherwise.
inline bool UnprivilegedUser(OtherUser* user) {
  if (geteuid() != 0) return false;
  const passwd* entry = getpwnam("nobody");
  if (entry == nullptr || entry->pw_uid == 0) return false;
  user->uid = entry->pw_uid;
  user->gid = entry->pw_gid;
  return true;
}

// The command's exit status when run by /bin/sh in the folder as the user (nullptr: the test's
// own); -1 when the process could not become the user.
inline int RunShellAs(const OtherUser* user, const std::string& folder, const std::string& command) {
  constexpr int kCannotBecome = 255;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(kCannotBecome);
    if (user != nullptr && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0)) {
      _exit(kCannotBecome);
    }
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(kCannotBecome);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == kCannotBecome ? -1 : WEXITSTATUS(status);
}

// Whom a test of refused outputs runs as: the test's own user (nullptr) and, under root, the
// unprivileged user too when it may run the binary. The folder becomes that user's.
inline std::vector<const OtherUser*> UsersToRunAs(OtherUser* other, const std::string& binary,
                                                  const std::string& folder) {
  std::vector<const OtherUser*> users = {nullptr};
  if (UnprivilegedUser(other) && RunShellAs(other, folder, "test -x '" + binary + "'") == 0 &&
      chown(folder.c_str(), other->uid, other->gid) == 0) {
    users.push_back(other);
  }
  return users;
}
