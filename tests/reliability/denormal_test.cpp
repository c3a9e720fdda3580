// No subnormal number ever reaches the host, even with flush-to-zero off: long releases and decays
// fade towards zero at every rate from 8000 to 192000 Hz, and the host's buffer must hold only
// normal numbers or exact zeros all the way into silence, so that no host pays for subnormal
// arithmetic downstream.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <memory>

#include "hostkit/song_player.h"
#include "machine/output_bound.h"
#include "tests/hosted_machine.h"

namespace {

constexpr int32_t kRates[] = {8000, 11025, 16000, 22050, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr int kFlushBits = 0x8040;  // MXCSR flush-to-zero and denormals-are-zero

// A fade: global settings, the velocity of the notes, how many tracks play, how long the notes
// are held and how long the tail is rendered after the note-off, in internal samples (two per
// output sample), since the envelope coefficients are per internal sample at every rate.
struct FadeCase {
  const char* name;
  int attack, decay, release;
  int velocity;
  int tracks;
  long holdInternal;
  long tailInternal;
};

const FadeCase kFades[] = {
    {"short release", 0, 32, 0, 128, 16, 4000, 20000},
    // 0.9999^(1/128) per sample: about 14.7 million samples down to the silence threshold.
    {"longest release", 6, 32, 127, 128, 2, 10000, 15500000},
    {"release of a frozen slow attack", 128, 32, 100, 128, 16, 2000, 200000},
    {"decay to silence at velocity 0", 0, 0, 32, 0, 16, 100000, 10000},
    // 1 - 0.99999^(1/2) per sample: about 2.3 million samples down to the threshold.
    {"slow decay to silence at velocity 0", 0, 120, 32, 0, 4, 2600000, 10000},
    {"decay to a quiet sustain, then release", 6, 100, 64, 1, 16, 400000, 100000},
};

class Denormals : public testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { _mm_setcsr(_mm_getcsr() & ~kFlushBits); }
};

TEST_P(Denormals, FadesEndInNormalNumbersAndZeros) {
  const int32_t rate = GetParam();
  MachineLibrary& library = BuiltMachineLibrary();
  std::vector<float> out(kLargestBlock);
  const RenderChecks checks{OutputBound(false), true};
  for (const FadeCase& fade : kFades) {
    SCOPED_TRACE(fade.name);
    DrivenMachine m(library.getInfo, library.createMachine, rate, rate / 40, fade.tracks);
    m.SetValue(kShape, 0, 32);
    m.SetValue(kAttack, 0, fade.attack);
    m.SetValue(kDecay, 0, fade.decay);
    m.SetValue(kRelease, 0, fade.release);
    for (int t = 0; t < fade.tracks; ++t) {
      m.SetValue(kNote, t, 0x31 + 0x10 * (t % 6) + t % 12);  // a spread chord
      m.SetValue(kVelocity, t, fade.velocity);
    }
    m.ApplyTick();
    const int spt = m.Timing().samplesPerTick;
    const long holdTicks = fade.holdInternal / (2 * spt) + 1;
    // The DC blocker's own tail (pole 1 - 190/rate) needs about 0.12 s more to fall from full scale
    // to the silence threshold: 10 ticks of 1/40 s.
    const long ticks = holdTicks + fade.tailInternal / (2 * spt) + 10;
    RenderFault fault;
    bool ok = true;
    bool sounding = true;
    for (long tick = 0; ok && tick < ticks; ++tick) {
      if (tick > 0) {
        m.ClearTick();
        if (tick == holdTicks) {
          for (int t = 0; t < fade.tracks; ++t) m.SetValue(kNote, t, kNoteOff);
        }
        m.ApplyTick();
      }
      // Odd block sizes, so that fades end inside blocks and across their edges.
      for (int done = 0; ok && done < spt;) {
        const int count = std::min(spt - done, done % 3 == 0 ? 17 : 2027);
        sounding = m.Render(out.data(), count);
        ok = CheckRender(out.data(), count, sounding, checks, fault);
        done += count;
      }
    }
    EXPECT_TRUE(ok) << fault.what << ": " << fault.value << " at sample " << fault.sample;
    EXPECT_FALSE(sounding) << "the fade must be followed into silence";
    EXPECT_EQ(_mm_getcsr() & kFlushBits, 0) << "the machine switched flushing on";
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, Denormals, testing::ValuesIn(kRates),
                         [](const auto& info) { return std::to_string(info.param) + "Hz"; });

}  // namespace
