// The render checker the validator and the reliability tests apply to every Render call, on
// crafted blocks: each of its rules is caught by a row below, and the blocks just inside them pass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "hostkit/song_player.h"
#include "machine/output_bound.h"
#include "tests/hosted_machine.h"

namespace {

constexpr float kLoud = 16384.0f;   // one voice's peak
constexpr float kQuiet = 0.00001f;  // the silence level itself
// The most a silent call may hold before its last block: what its voices' silence tests left.
constexpr float kDyingTail = static_cast<float>(SilenceCutBound());
constexpr int kOutputBlock = 32;

// A block of count samples at level, with samples [from, to) at special instead; -1 ends at the end.
struct BlockCase {
  const char* name;
  int count;
  float level;
  int from, to;
  float special;
  bool result;
  const char* fault;  // null: the block passes
};

const char* const kNotFinite = "not finite";
const char* const kBeyondBound = "beyond the output bound";
const char* const kSubnormal = "subnormal";
const char* const kSoundInLastBlock = "sound in a block reported silent";
const char* const kSoundInLast32 = "sound in the last 32 samples of a Render reporting silence";
const float kBound = static_cast<float>(OutputBound(false));
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The final block of a call, as a machine cuts it into blocks of 32 from its start.
constexpr int LastBlock(int count) { return (count - 1) / kOutputBlock * kOutputBlock; }

TEST(RenderCheck, CatchesEveryFaultOfACraftedBlock) {
  const BlockCase cases[] = {
      {"NaN", 64, kLoud, 5, 6, kNaN, true, kNotFinite},
      {"+inf", 64, kLoud, 63, 64, kInf, true, kNotFinite},
      {"-inf", 64, kLoud, 0, 1, -kInf, true, kNotFinite},
      {"subnormal", 64, 0.0f, 7, 8, std::numeric_limits<float>::denorm_min() * 3, true, kSubnormal},
      {"the bound plus one", 64, kLoud, 9, 10, kBound + 1.0f, true, kBeyondBound},
      {"just inside minus the bound", 64, kLoud, 9, 10, std::nextafter(-kBound, 0.0f), true, nullptr},
      {"loud, sounding", 16384, kLoud, 0, 0, 0.0f, true, nullptr},
      {"loud silent 1", 1, kLoud, 0, 0, 0.0f, false, kSoundInLastBlock},
      {"loud silent 31", 31, kLoud, 0, 0, 0.0f, false, kSoundInLastBlock},
      {"loud silent 32", 32, kLoud, 0, 0, 0.0f, false, kSoundInLastBlock},
      {"loud silent 33", 33, kLoud, 0, 0, 0.0f, false, kSoundInLast32},
      {"loud silent 256", 256, kLoud, 0, 0, 0.0f, false, kSoundInLastBlock},
      {"loud silent 1536", 1536, kLoud, 0, 0, 0.0f, false, kSoundInLastBlock},
      {"loud silent 16384", 16384, kLoud, 0, 0, 0.0f, false, kSoundInLastBlock},
      {"one loud sample at the start of the last 32 of 256", 256, 0.0f, 224, 225, kLoud, false, kSoundInLastBlock},
      {"one loud sample before the last 32 of 256", 256, 0.0f, 223, 224, kLoud, false, nullptr},
      {"loud only before the final block of 33", 33, kLoud, LastBlock(33), -1, 0.0f, false, kSoundInLast32},
      {"loud only before the final block of 2027", 2027, kLoud, LastBlock(2027), -1, 0.0f, false, kSoundInLast32},
      {"loud only before the final block of 16383", 16383, kLoud, LastBlock(16383), -1, 0.0f, false,
       kSoundInLast32},
      {"a dying tail before the final block of 2027", 2027, kDyingTail, LastBlock(2027), -1, 0.0f, false, nullptr},
      {"just above a dying tail before the final block of 33", 33, std::nextafter(kDyingTail, kLoud),
       LastBlock(33), -1, 0.0f, false, kSoundInLast32},
      {"a dying tail in the final block of 2027", 2027, 0.0f, LastBlock(2027), -1, kDyingTail, false,
       kSoundInLastBlock},
      {"quiet silent 1", 1, kQuiet, 0, 0, 0.0f, false, nullptr},
      {"quiet silent 33", 33, -kQuiet, 0, 0, 0.0f, false, nullptr},
      {"quiet silent 16384", 16384, kQuiet, 0, 0, 0.0f, false, nullptr},
      {"zeros silent 0", 0, 0.0f, 0, 0, 0.0f, false, nullptr},
  };
  const RenderChecks checks{OutputBound(false), true};
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> block(c.count, c.level);
    for (int i = c.from; i < (c.to < 0 ? c.count : c.to); ++i) block[i] = c.special;
    RenderFault fault;
    EXPECT_EQ(CheckRender(block.data(), c.count, c.result, checks, fault), c.fault == nullptr);
    EXPECT_STREQ(fault.what, c.fault);
  }
}

TEST(RenderCheck, AcceptsTheTailOfVoicesTheirSilenceTestStopped) {
  // A slow attack at a high rate: after one call of 33 samples the notes are still below the
  // silence level and are stopped there. The next call's first samples carry the filters' tail of
  // their last samples; its final block of one sample is quiet, so it reports silence.
  MachineLibrary& library = BuiltMachineLibrary();
  DrivenMachine m(library.getInfo, library.createMachine, 300687, 291451, 4);
  const struct {
    int parameter, track;
    uint8_t value;
  } tick[] = {{kWaveform, 0, 29}, {kStrength, 0, 27}, {kShape, 0, 10},
              {kAttack, 0, 107},  {kNote, 1, 0x06},   {kNote, 3, 0x04}};
  for (const auto& v : tick) m.SetValue(v.parameter, v.track, v.value);
  m.ApplyTick();
  const RenderChecks checks{OutputBound(false), true};
  std::vector<float> out(33);
  RenderFault fault;
  ASSERT_TRUE(CheckRender(out.data(), 33, m.Render(out.data(), 33), checks, fault)) << fault.what;
  const bool result = m.Render(out.data(), 33);
  EXPECT_FALSE(result);
  EXPECT_GT(std::fabs(out[1]), 0.001f);  // far above the silence level, far below hearing
  EXPECT_TRUE(CheckRender(out.data(), 33, result, checks, fault)) << fault.what << " at sample " << fault.sample;
}

}  // namespace
