// Watches real-time code from a test. Linked into a test executable, realtime_watch.cpp replaces
// malloc and friends, operator new and delete, and pthread_mutex_lock for the whole process, loaded
// libraries included, and counts their calls while counting is on. RunWithoutSystemCalls runs code
// in a child process under the kernel's strict mode, where any system call but read, write and
// exit kills it.
#pragma once

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

extern std::atomic<long> heapCalls;
extern std::atomic<long> lockCalls;

void BeginCounting();  // counts from now on, adding to the counts so far
void EndCounting();
// From the first call on, only calls on the threads that made this call count: an audio thread
// watched while the rest of the process goes on as it likes.
void WatchThisThread();
void WatchEveryThread();  // back to counting every thread

// Counts heap and lock calls made while it lives, from zero.
struct CountedRegion {
  CountedRegion() {
    heapCalls = 0;
    lockCalls = 0;
    BeginCounting();
  }
  ~CountedRegion() { EndCounting(); }
};

struct StrictRun {
  bool exited = false;    // the child ended by itself (not killed by a forbidden call)
  int signal = 0;         // the signal that killed it otherwise
  bool reported = false;  // it wrote its result back
  bool result = false;    // what play() returned
};

// In a forked child: prepare() may make any system call and returns play; strict mode begins, and
// play() runs in it.
template <typename Prepare>
StrictRun RunWithoutSystemCalls(Prepare prepare) {
  StrictRun run;
  int report[2];
  if (pipe(report) != 0) return run;
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    close(report[0]);
    auto play = prepare();
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) {
      syscall(SYS_exit, 3);
    }
    const char result = play() ? 1 : 0;
    [[maybe_unused]] const ssize_t written = write(report[1], &result, 1);
    syscall(SYS_exit, 0);  // exit_group is not allowed in strict mode; this is one thread
  }
  close(report[1]);
  char result = 0;
  run.reported = read(report[0], &result, 1) == 1;
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.exited = WIFEXITED(status);
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.result = result == 1;
  return run;
}
