// Determinism as a host sees it: a song gives the same bits whenever and wherever it is rendered:
// twice in one process, in another process, and in a machine created after others that ran other
// wave settings at other rates. Nothing a machine plays may depend on what another machine did.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/song_player.h"
#include "tests/hosted_machine.h"

namespace {

constexpr int kSongTicks = 300;
constexpr char kRenderFlag[] = "--render-song";

std::unique_ptr<DrivenMachine> NewMachine(int32_t sampleRate) {
  MachineLibrary& library = BuiltMachineLibrary();
  return std::make_unique<DrivenMachine>(library.getInfo, library.createMachine, sampleRate, sampleRate / 40, 16);
}

// Plays ticks of a seeded song into a machine and appends every rendered sample.
struct SongRender {
  SongRender(DrivenMachine& machine, uint64_t seed) : machine(machine), player(seed, SongValues::kValid) {}

  void Ticks(int ticks) {
    for (int t = 0; t < ticks; ++t) {
      player.PlayTick(machine, buffer.data(), [&](const float* out, int count, bool) {
        samples.insert(samples.end(), out, out + count);
        return true;
      });
    }
  }

  DrivenMachine& machine;
  SongPlayer player;
  std::vector<float> buffer = std::vector<float>(kLargestBlock);
  std::vector<float> samples;
};

std::vector<float> RenderSong(int32_t sampleRate, uint64_t seed) {
  auto machine = NewMachine(sampleRate);
  SongRender song(*machine, seed);
  song.Ticks(kSongTicks);
  return song.samples;
}

std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return std::string(path, n > 0 ? n : 0);
}

// The same song from a fresh process of this executable.
std::vector<float> RenderSongInChild(int32_t sampleRate, uint64_t seed) {
  const std::string command =
      SelfPath() + " " + kRenderFlag + " " + std::to_string(sampleRate) + " " + std::to_string(seed);
  std::vector<float> samples;
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) {
    return samples;
  }
  float block[4096];
  for (size_t n; (n = std::fread(block, sizeof(float), 4096, child)) > 0;) {
    samples.insert(samples.end(), block, block + n);
  }
  EXPECT_EQ(pclose(child), 0);
  return samples;
}

struct SongCase {
  int32_t sampleRate;
  uint64_t seed;
};
const SongCase kSongs[] = {{44100, 11}, {8000, 12}, {96000, 13}, {22050, 14}};

TEST(Determinism, SameSongTwiceInOneProcess) {
  for (const SongCase& c : kSongs) {
    SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, seed " << c.seed);
    const std::vector<float> first = RenderSong(c.sampleRate, c.seed);
    float peak = 0.0f;
    for (float x : first) peak = std::max(peak, std::fabs(x));
    ASSERT_GT(peak, 1000.0f) << "a silent song would compare equal whatever the machine did";
    EXPECT_EQ(FirstDifference(first, RenderSong(c.sampleRate, c.seed)), -1);
  }
}

TEST(Determinism, SameSongInAnotherProcess) {
  for (const SongCase& c : kSongs) {
    SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, seed " << c.seed);
    const std::vector<float> here = RenderSong(c.sampleRate, c.seed);
    EXPECT_EQ(FirstDifference(here, RenderSongInChild(c.sampleRate, c.seed)), -1);
  }
}

TEST(Determinism, LaterMachineIgnoresWhatOthersPlayed) {
  for (const SongCase& c : kSongs) {
    SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, seed " << c.seed);
    // The first machine of the process plays the song before anything else has run.
    auto first = NewMachine(c.sampleRate);
    SongRender alone(*first, c.seed);
    alone.Ticks(kSongTicks);

    // Others at other rates play other songs, with their own wave changes, before and while the
    // late machine plays the same song.
    auto otherRate = NewMachine(c.sampleRate == 44100 ? 48000 : 44100);
    auto sameRate = NewMachine(c.sampleRate);
    SongRender other1(*otherRate, c.seed + 1000);
    SongRender other2(*sameRate, c.seed + 2000);
    other1.Ticks(50);
    other2.Ticks(50);
    auto late = NewMachine(c.sampleRate);
    SongRender again(*late, c.seed);
    for (int t = 0; t < kSongTicks; ++t) {
      again.Ticks(1);
      other1.Ticks(1);
      other2.Ticks(1);
    }
    EXPECT_EQ(FirstDifference(alone.samples, again.samples), -1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kRenderFlag) == 0) {
    const std::vector<float> samples = RenderSong(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10));
    return std::fwrite(samples.data(), sizeof(float), samples.size(), stdout) == samples.size() ? 0 : 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
