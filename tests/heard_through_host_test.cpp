// The playing machine as a host hears it, through the dlopen boundary: pitch, glide, trigger
// timing, envelope ends, wave changes, silence reporting and determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "hostkit/machine_output.h"
#include "machine/constants.h"
#include "tests/hosted_machine.h"
#include "tests/zero_crossings.h"

// Hosts time events by the machine's block without reading the machine's own constants.
static_assert(kMachineBlock == kBlockOutput);

namespace {

// SetTrack numbers the parameters of a track record from 0.
constexpr int kBendParameter = kBend - kNote, kBendTimeParameter = kBendTime - kNote;
constexpr uint8_t kC4 = 0x41, kA4 = 0x4A, kC5 = 0x51;
constexpr double kRate = 44100.0;

double MeasuredFrequency(const std::vector<float>& x, size_t from, size_t to) {
  return ZeroCrossingFrequency(x, from, to, kRate);
}

// Frequency a note byte should sound at, from its place in semitones above octave 0's C
// (8.1758 Hz); attribute − 12000 moves the name in tenths of a cent.
double ExpectedFrequency(uint8_t note, int32_t attribute = kDefaultAttribute) {
  const double semitones = 12.0 * ((note >> 4) - 1) + ((note & 15) - 1) + (attribute - kDefaultAttribute) / 1000.0;
  return 16.3516 * 0.5 * std::pow(2.0, semitones / 12.0);
}

// A sine-like sound whose pitch the zero crossings show: the fundamental only (Lowpass 1,
// Strength 0), read nearly linearly (Shape 1), held at full level (Attack 0, Decay 128).
void PureHeldTone(HostedMachine& m) {
  m.SetGlobal(kLowpass, 1);
  m.SetGlobal(kStrength, 0);
  m.SetGlobal(kShape, 1);
  m.SetGlobal(kAttack, 0);
  m.SetGlobal(kDecay, 128);
}

// The first tick's global values, then a silent call that settles the wave change they start.
void Prepare(HostedMachine& m) {
  m.Tick();
  std::vector<float> ignored;
  m.RenderInto(ignored, 64);
}

float Peak(const std::vector<float>& x, size_t from, size_t to) {
  float peak = 0.0f;
  for (size_t i = from; i < to && i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

TEST(Pitch, NotesAndTuningAttributesSoundAtTheirFrequencies) {
  struct Case {
    uint8_t note;
    int name;  // 1..12, whose attribute is set
    int32_t attribute;
    double stated;  // the figure the tuning promises, or 0
  };
  const Case cases[] = {
      {kC4, 1, 12000, 65.41}, {kA4, 10, 12000, 110.00}, {0x2A, 10, 12000, 27.50}, {0x61, 1, 12000, 0},
      {kC4, 1, 13000, 69.30}, {kA4, 10, 11000, 103.83}, {kA4, 10, 0, 55.00},      {kA4, 10, 24000, 220.00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "note 0x" << std::hex << int(c.note) << std::dec << " attribute "
                                    << c.attribute);
    int32_t attributes[kAttributeCount];
    std::fill(attributes, attributes + kAttributeCount, kDefaultAttribute);
    attributes[c.name - 1] = c.attribute;
    HostedMachine m(44100, 1102, 1, {}, attributes);
    PureHeldTone(m);
    m.Note(0, c.note, 128);
    std::vector<float> out;
    m.TickAndRender(out);
    m.RenderInto(out, 44100);
    const double measured = MeasuredFrequency(out, 4410, out.size());
    // Over a second of crossings placed to a small fraction of a sample, 1e-4 relative is ample.
    EXPECT_NEAR(measured, ExpectedFrequency(c.note, c.attribute), ExpectedFrequency(c.note, c.attribute) * 1e-4);
    if (c.stated != 0) {
      EXPECT_NEAR(measured, c.stated, 0.01);
    }
  }
}

TEST(Pitch, AGlideIsExponentialAndArrivesAfterItsLength) {
  // One tick of 22050 output samples; Bend time 128 glides over the whole tick.
  HostedMachine m(44100, 22050, 1);
  PureHeldTone(m);
  m.Note(0, kC4, 128);
  m.SetTrack(0, kBendParameter, kC5);
  m.SetTrack(0, kBendTimeParameter, 128);
  std::vector<float> out;
  m.TickAndRender(out);
  m.RenderInto(out, 22050);
  const double from = ExpectedFrequency(kC4), to = ExpectedFrequency(kC5);
  // Half way an exponential glide stands at the geometric mean (92.5 Hz; a linear one at 98.1).
  EXPECT_NEAR(MeasuredFrequency(out, 11025 - 2205, 11025 + 2205), std::sqrt(from * to), 0.5);
  EXPECT_LT(MeasuredFrequency(out, 22050 - 4410, 22050), to - 3.0);
  EXPECT_NEAR(MeasuredFrequency(out, 22050 + 500, out.size()), to, to * 1e-4);
}

// Internal sample at which an event due after `delay` internal samples is applied when the host
// asks for `callSize` output samples per call: the start of the machine's block (at most 32
// output samples of a call) during which its countdown reaches 0.
long TriggerSample(long delay, int callSize, int total) {
  long start = 0;
  for (int done = 0; done < total; done += callSize) {
    const int call = std::min(callSize, total - done);
    for (int k = 0; k < call; k += 32) {
      const long n = 2 * std::min(32, call - k);
      if (start + n >= delay) return start;
      start += n;
    }
  }
  return -1;
}

TEST(Trigger, ADelayedNoteStartsAtTheBlockInWhichItsDelayRunsOut) {
  const int callSizes[] = {1, 31, 32, 33, 1000};
  const uint8_t delays[] = {0, 1, 3, 37, 64, 100, 127};
  for (int callSize : callSizes) {
    for (uint8_t delay : delays) {
      SCOPED_TRACE(testing::Message() << "calls of " << callSize << ", Delay " << int(delay));
      HostedMachine m(44100, 1102, 1);
      m.SetGlobal(kAttack, 0);
      Prepare(m);
      m.Note(0, kC4, 128, delay);
      std::vector<float> out;
      m.TickAndRender(out, callSize);
      const long internalDelay = 1102L * delay * 2 / 128;
      const long start = TriggerSample(internalDelay, callSize, 1102);
      ASSERT_GE(start, 0);
      // The note's first two internal samples carry the attack's starting level, 0; the first
      // sound enters the decimator with the even sample after them.
      const long firstSound = start / 2 + 1;
      const auto nonzero = std::find_if(out.begin(), out.end(), [](float x) { return x != 0.0f; });
      EXPECT_EQ(nonzero - out.begin(), firstSound);
    }
  }
}

TEST(Envelope, VelocityZeroDecaysToSilence) {
  HostedMachine m(44100, 1102, 1);
  m.SetGlobal(kDecay, 0);
  m.Note(0, kC4, 0);
  std::vector<float> out;
  EXPECT_TRUE(m.TickAndRender(out));
  EXPECT_GT(Peak(out, 0, 100), 1000.0f);  // the attack still peaks at full level
  EXPECT_FALSE(m.RenderInto(out, 44100));
  EXPECT_EQ(Peak(out, out.size() - 4410, out.size()), 0.0f);
}

TEST(Envelope, ReleaseAfterNoteOffAndAfterStopAll) {
  for (bool stopAll : {false, true}) {
    SCOPED_TRACE(stopAll ? "StopAll" : "note-off");
    HostedMachine m(44100, 1102, 4);
    m.SetGlobal(kRelease, 16);  // 0.9999^(112^2/128) per internal sample
    m.Note(0, kC4, 128);
    m.Note(3, kA4, 128);
    std::vector<float> out;
    m.TickAndRender(out);
    m.RenderInto(out, 4410);
    const size_t released = out.size();
    if (stopAll) {
      m.StopAll();
    } else {
      m.Note(0, kNoteOff);
      m.Note(3, kNoteOff);
      m.Tick();
    }
    // The level falls by 0.9999^98 per internal sample: to 1e-5 in about 590 output samples.
    EXPECT_TRUE(m.RenderInto(out, 400, 400));
    EXPECT_LT(Peak(out, released + 300, released + 400), 0.5f * Peak(out, released, released + 100));
    // The filters' tail takes a few thousand samples more to fall within 0.00001.
    EXPECT_FALSE(m.RenderInto(out, 22050));
    std::vector<float> later;
    EXPECT_FALSE(m.RenderInto(later, 1000));
    EXPECT_EQ(Peak(later, 0, later.size()), 0.0f);
  }
}

// Three machines with the same note: one keeps the old wave setting, one has the new one from
// the start, one changes at `changeAt`.
struct WaveChangeCase {
  const char* name;
  int parameter;
  uint8_t before, after;
};

std::vector<float> PlayWithChange(const WaveChangeCase& c, uint8_t first, bool change, size_t changeAt) {
  HostedMachine m(44100, 1102, 1);
  m.SetGlobal(kAttack, 0);
  m.SetGlobal(kDecay, 128);
  m.SetGlobal(c.parameter, first);
  Prepare(m);
  m.Note(0, kA4, 128);
  std::vector<float> out;
  m.Tick();
  m.RenderInto(out, static_cast<int>(changeAt));
  if (change) m.SetGlobal(c.parameter, c.after);
  m.Tick();
  m.RenderInto(out, 1500);
  return out;
}

TEST(WaveChange, FadesOver128OutputSamplesWithoutAClick) {
  const WaveChangeCase cases[] = {
      {"Shape", kShape, 32, 64},
      {"Waveform", kWaveform, 0, 129},
      {"Lowpass", kLowpass, 128, 4},
  };
  constexpr size_t kAt = 1000;
  const double pole = static_cast<float>(1.0 - 190.0 / kRate);
  for (const WaveChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> old = PlayWithChange(c, c.before, false, kAt);
    const std::vector<float> fresh = PlayWithChange(c, c.after, false, kAt);
    const std::vector<float> changed = PlayWithChange(c, c.before, true, kAt);
    const long first = FirstDifference(old, changed);
    EXPECT_GE(first, static_cast<long>(kAt));
    EXPECT_LE(first, static_cast<long>(kAt) + 2);

    // Once the fade is over the voice plays exactly what `fresh` plays; the outputs then differ
    // only by the DC blocker's memory, which falls by its pole each sample. Each side's blocker
    // step rounds its product and its sum, each by at most an ulp (2.4e-7 of the value).
    auto poleResidual = [&](size_t n) {
      return std::fabs((changed[n + 1] - fresh[n + 1]) - pole * (changed[n] - fresh[n]));
    };
    auto roundingBound = [&](size_t n) {
      return 1e-6 * (std::fabs(changed[n + 1]) + std::fabs(fresh[n + 1]) + std::fabs(changed[n]) +
                     std::fabs(fresh[n])) +
             1e-6;
    };
    double duringFade = 0.0;
    for (size_t n = kAt + 110; n < kAt + 127; ++n) duringFade = std::max(duringFade, poleResidual(n));
    EXPECT_GT(duringFade, 1.0);
    for (size_t n = kAt + 128 + 6; n < changed.size() - 1; ++n) {
      ASSERT_LT(poleResidual(n), roundingBound(n)) << "sample " << n;
    }

    // No click: the fade's steps stay within the larger of the two sounds' own steps plus what
    // the weight's own rise (at most pi/256 per output sample) adds to their difference.
    float ownStep = 0.0f, fadeStep = 0.0f, apart = 0.0f;
    for (size_t n = kAt - 200; n < kAt + 300; ++n) {
      ownStep = std::max({ownStep, std::fabs(old[n] - old[n - 1]), std::fabs(fresh[n] - fresh[n - 1])});
      apart = std::max(apart, std::fabs(old[n] - fresh[n]));
      fadeStep = std::max(fadeStep, std::fabs(changed[n] - changed[n - 1]));
    }
    EXPECT_LE(fadeStep, ownStep + 0.0125f * apart);
  }
}

TEST(Silence, AFreshMachineReportsSilenceAndWritesZeros) {
  HostedMachine m;
  std::vector<float> out(300, 1.0f);
  EXPECT_FALSE(m.Render(out.data(), 300));
  for (float x : out) EXPECT_EQ(x, 0.0f);
}

TEST(Silence, CallsOfNoOrNegativeLengthWriteNothing) {
  HostedMachine m(44100, 1102, 1);
  float sentinel[4] = {7.0f, 7.0f, 7.0f, 7.0f};
  EXPECT_FALSE(m.Render(sentinel, 0));
  EXPECT_FALSE(m.Render(sentinel, -5));
  m.Note(0, kC4, 128);
  std::vector<float> out;
  m.TickAndRender(out);
  EXPECT_TRUE(m.Render(sentinel, 0));  // the output is not silent yet
  EXPECT_TRUE(m.Render(sentinel, -5));
  for (float x : sentinel) EXPECT_EQ(x, 7.0f);
}

TEST(Silence, TheTailIsFilteredUntilAWholeBlockIsQuiet) {
  auto released = [] {
    auto m = std::make_unique<HostedMachine>(44100, 1102, 1);
    m->SetGlobal(kRelease, 0);
    m->Note(0, kC4, 128);
    std::vector<float> out;
    m->TickAndRender(out);
    m->Note(0, kNoteOff);
    m->Tick();
    return m;
  };
  // In calls of one block each, find the first quiet block.
  auto m = released();
  std::vector<std::vector<float>> blocks;
  bool sounding = true;
  while (sounding && blocks.size() < 1000) {
    blocks.emplace_back();
    sounding = m->RenderInto(blocks.back(), kMachineBlock, kMachineBlock);
  }
  ASSERT_FALSE(sounding);
  ASSERT_GE(blocks.size(), 2u);
  const std::vector<float>& quiet = blocks.back();
  EXPECT_LE(Peak(quiet, 0, 32), kSilenceLevel);
  EXPECT_GT(Peak(quiet, 0, 32), 0.0f);  // the tail still went through the filters
  std::vector<float> later;
  EXPECT_FALSE(m->RenderInto(later, 3200, kMachineBlock));
  EXPECT_EQ(Peak(later, 0, later.size()), 0.0f);

  // The same blocks, the last two in one call: the louder block before does not decide.
  auto again = released();
  std::vector<float> out;
  for (size_t b = 0; b + 2 < blocks.size(); ++b) again->RenderInto(out, kMachineBlock, kMachineBlock);
  EXPECT_FALSE(again->RenderInto(out, 64, 64));
  std::vector<float> expected;
  for (const auto& block : blocks) expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(FirstDifference(out, expected), -1);
}

TEST(Silence, TrackCountOneRendersOnlyVoiceZero) {
  HostedMachine m(44100, 1102, 2);
  m.Note(1, kC4, 128);
  m.Tick();
  m.SetTrackCount(1);
  std::vector<float> out;
  EXPECT_FALSE(m.RenderInto(out, 1000));
  EXPECT_EQ(Peak(out, 0, out.size()), 0.0f);
  m.SetTrackCount(2);  // the event waited in voice 1
  EXPECT_TRUE(m.RenderInto(out, 1000));
  EXPECT_GT(Peak(out, 1000, out.size()), 1000.0f);
}

// A short song over several tracks: notes, a delayed note, a glide, wave and envelope changes,
// a note-off and a stop.
std::vector<float> PlaySong(int callSize) {
  HostedMachine m(44100, 1102, 4);
  std::vector<float> out;
  m.SetGlobal(kWaveform, 140);
  m.SetGlobal(kAttack, 10);
  m.Note(0, kC4, 100);
  m.Note(1, kA4, 60, 40);
  m.TickAndRender(out, callSize);
  m.SetTrack(0, kBendParameter, kC5);
  m.SetGlobal(kShape, 90);
  m.Note(2, 0x35, 128);
  m.TickAndRender(out, callSize);
  m.SetGlobal(kStrength, 30);
  m.Note(1, kNoteOff);
  m.TickAndRender(out, callSize);
  m.TickAndRender(out, callSize);
  m.StopAll();
  m.TickAndRender(out, callSize);
  return out;
}

TEST(Determinism, TwoMachinesGivenTheSameCallsPlayBitIdentically) {
  const std::vector<float> a = PlaySong(256);
  const std::vector<float> b = PlaySong(256);
  EXPECT_GT(Peak(a, 0, a.size()), 1000.0f);
  EXPECT_EQ(FirstDifference(a, b), -1);
}

}  // namespace
