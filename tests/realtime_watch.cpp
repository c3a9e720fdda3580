/*
 * Each allocator replacement adds to a shared count if Counts() agrees, then passes the work to
 * glibc's own allocator; the mutex lock does the same with the next definition in the library
 * search order. Two process-wide flags and one flag per thread decide what counts. The totals are
 * only ever added to here, so a caller wanting a fresh count must zero them first.
 */
#include "tests/realtime_watch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
// glibc's own entry points: calling malloc from the replacements below would recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

std::atomic<long> heapCalls{0};
std::atomic<long> lockCalls{0};

namespace {
std::atomic<bool> counting{false};
std::atomic<bool> someThreadsOnly{false};
thread_local bool watchedThread = false;  // in the executable's static TLS: no allocation to reach

// After thread A calls WatchThisThread, a malloc on thread B finds someThreadsOnly true and its
// own watchedThread false, so it is not counted.
inline bool Counts() {
  return counting.load(std::memory_order_relaxed) &&
         (watchedThread || !someThreadsOnly.load(std::memory_order_relaxed));
}

inline void CountHeap() {
  if (Counts()) {
    heapCalls.fetch_add(1, std::memory_order_relaxed);
  }
}
}  // namespace

void BeginCounting() { counting = true; }
void EndCounting() { counting = false; }
void WatchThisThread() {
  watchedThread = true;
  someThreadsOnly = true;
}
// Leaves each thread's watchedThread set, so those threads count again after a later
// WatchThisThread elsewhere.
void WatchEveryThread() { someThreadsOnly = false; }

extern "C" {
void* malloc(size_t size) {
  CountHeap();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  CountHeap();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
  CountHeap();
  return __libc_realloc(pointer, size);
}
void free(void* pointer) {
  // Freeing null does no heap work, so it is not counted.
  if (pointer != nullptr) {
    CountHeap();
  }
  __libc_free(pointer);
}
void* aligned_alloc(size_t alignment, size_t size) {
  CountHeap();
  return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
  CountHeap();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  CountHeap();
  *out = __libc_memalign(alignment, size);
  return *out != nullptr ? 0 : ENOMEM;
}
int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  // RTLD_NEXT skips this definition, which would otherwise call itself; the lookup runs once, on
  // the first lock.
  static const Lock next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (Counts()) {
    lockCalls.fetch_add(1, std::memory_order_relaxed);
  }
  return next(mutex);
}
}  // extern "C"

// Counted inside malloc, so one new, array or not, adds exactly 1.
void* operator new(size_t size) {
  void* p = malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
