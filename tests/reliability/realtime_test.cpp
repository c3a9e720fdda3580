// Real-time safety as a host sees it: across ApplyTick, Render, ValueText, StopAll and track-count
// changes over long songs with every kind of event and wave change, the machine calls the heap
// allocator not once, takes no lock and makes no system call.
// This executable replaces malloc and friends, operator new and delete, and pthread_mutex_lock for
// the whole process, the loaded machine library included, and counts the calls in a window.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "tests/hosted_machine.h"
#include "tests/reliability/song_player.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<long> heapCalls{0};
std::atomic<long> lockCalls{0};

inline void CountHeap() {
  if (counting.load(std::memory_order_relaxed)) {
    heapCalls.fetch_add(1, std::memory_order_relaxed);
  }
}

// Counts heap and lock calls made while it lives.
struct CountedRegion {
  CountedRegion() {
    heapCalls = 0;
    lockCalls = 0;
    counting = true;
  }
  ~CountedRegion() { counting = false; }
};
}  // namespace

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
  static const Lock next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (counting.load(std::memory_order_relaxed)) {
    lockCalls.fetch_add(1, std::memory_order_relaxed);
  }
  return next(mutex);
}
}  // extern "C"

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

namespace {

constexpr int kSongTicks = 500;  // 12.5 s of audio per machine
constexpr int kMachines = 3;

struct SongCase {
  int32_t sampleRate;
  SongValues values;
  uint64_t seed;
};

void PrintTo(const SongCase& c, std::ostream* os) { *os << c.sampleRate << " Hz, seed " << c.seed; }

const SongCase kSongs[] = {
    {44100, SongValues::kValid, 1},   {8000, SongValues::kValid, 2},    {96000, SongValues::kValid, 3},
    {768000, SongValues::kValid, 4},  {44100, SongValues::kAnyByte, 5}, {11025, SongValues::kAnyByte, 6},
    {192000, SongValues::kAnyByte, 7},
};

// Several machines of one process, set up before the counted region (CreateMachine allocates).
struct Rack {
  explicit Rack(int32_t sampleRate) {
    MachineLibrary& library = MachineLibrary::Built();
    for (auto& m : machines) {
      m = std::make_unique<DrivenMachine>(library.getInfo, library.createMachine, sampleRate,
                                          sampleRate / 40, 16);
    }
  }
  std::unique_ptr<DrivenMachine> machines[kMachines];
  float out[kLargestBlock];
};

// Plays the song on every machine of the rack, tick by tick; false with fault filled on a failure.
bool PlaySong(Rack& rack, const SongCase& song, RenderFault& fault) {
  SongPlayer players[kMachines] = {{song.seed, song.values}, {song.seed + 100, song.values},
                                   {song.seed + 200, song.values}};
  const RenderChecks checks{OutputBound(song.values == SongValues::kAnyByte), true};
  for (int tick = 0; tick < kSongTicks; ++tick) {
    for (int m = 0; m < kMachines; ++m) {
      if (!players[m].PlayCheckedTick(*rack.machines[m], rack.out, checks, fault)) {
        return false;
      }
    }
  }
  return true;
}

TEST(RealTime, CountingReachesTheMachineLibrary) {
  // Without this the zero counts below would prove nothing: the library's own allocation in
  // CreateMachine must pass through the replaced allocator.
  MachineLibrary& library = MachineLibrary::Built();
  long calls = 0;
  {
    CountedRegion region;
    MachineBase* machine = library.createMachine();
    delete machine;
    calls = heapCalls;
  }
  EXPECT_GE(calls, 2);
}

class RealTimeSong : public testing::TestWithParam<SongCase> {};

TEST_P(RealTimeSong, AudioPathNeitherAllocatesNorLocks) {
  const SongCase& song = GetParam();
  {
    Rack rack(song.sampleRate);
    RenderFault fault;
    bool played = false;
    long heap = 0, locks = 0;
    {
      CountedRegion region;
      played = PlaySong(rack, song, fault);
      heap = heapCalls;
      locks = lockCalls;
    }
    EXPECT_TRUE(played) << fault.what << " at sample " << fault.sample << " of " << fault.count;
    EXPECT_EQ(heap, 0);
    EXPECT_EQ(locks, 0);
  }
}

TEST_P(RealTimeSong, AudioPathMakesNoSystemCall) {
  // In a child in the kernel's strict mode every system call but read, write and exit kills the
  // process, so a child that reports back has made none while playing.
  const SongCase& song = GetParam();
  {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      auto rack = std::make_unique<Rack>(song.sampleRate);
      RenderFault fault;
      if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) {
        syscall(SYS_exit, 3);
      }
      const char played = PlaySong(*rack, song, fault) ? 1 : 0;
      [[maybe_unused]] const ssize_t written = write(report[1], &played, 1);
      syscall(SYS_exit, 0);  // exit_group is not allowed in strict mode; this is one thread
    }
    close(report[1]);
    char played = 0;
    const ssize_t got = read(report[0], &played, 1);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(played, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Songs, RealTimeSong, testing::ValuesIn(kSongs), [](const auto& info) {
  return std::to_string(info.param.sampleRate) +
         (info.param.values == SongValues::kValid ? "Hz_valid" : "Hz_any_byte");
});

}  // namespace
