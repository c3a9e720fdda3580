// Render state a host cannot see: the decimator's taps, the DC blocker's pole, the filter memory
// across silent blocks, and the order of wave changes.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/playing_engine.h"
#include "wavetable/wavetable_generator.h"

namespace {

constexpr uint8_t kC4 = 0x41;

TEST(Decimator, IsTheSymmetricElevenTapHalfBandFilter) {
  constexpr float a = 0.01300578f, b = -0.06358381f, c = 0.30057803f;
  const float taps[11] = {a, 0, b, 0, c, 0.5f, c, 0, b, 0, a};
  for (int at = 0; at < 12; ++at) {  // an impulse at each internal position
    SCOPED_TRACE(testing::Message() << "impulse at internal sample " << at);
    Decimator d;
    d.Init();
    for (int n = 0; n < 12; ++n) {
      const float e = (2 * n == at) ? 1.0f : 0.0f;
      const float o = (2 * n + 1 == at) ? 1.0f : 0.0f;
      const int tap = 2 * n - at;
      EXPECT_EQ(d.Process(e, o), tap >= 0 && tap < 11 ? taps[tap] : 0.0f) << "output " << n;
    }
  }
}

// A held note on a table of one constant value read at element 128 (multiplier 0): the voices'
// sum is a constant offset.
EngineMachine HeldOffset() {
  EngineMachine m;
  m.SetGlobal(kAttack, 0);
  m.SetGlobal(kDecay, 128);
  m.Tick();
  m.Settle();
  m->shapeCurrent = m->shapeIncoming = m->shapeTarget = 0;
  for (int16_t& x : m->tableCurrent) x = 1000;
  m.Note(0, kC4, 128);
  m.Tick();
  return m;
}

TEST(DcBlocker, AConstantOffsetDecaysWithThePoleAt1Minus190OverTheRate) {
  EngineMachine m = HeldOffset();
  EXPECT_EQ(m->dcCoefficient, static_cast<float>(1.0 - 190.0 / 44100.0));
  m.Render(400);
  const std::vector<float>& out = m.out();
  EXPECT_GT(out[10], 900.0f);
  for (int n = 10; n < 400; ++n) {
    // Once the decimated input is constant the blocker's input difference is exactly 0.
    ASSERT_EQ(out[n], m->dcCoefficient * out[n - 1]) << "sample " << n;
  }
}

struct FilterMemory {
  Decimator decimator;
  float dcPrevInput, dcPrevOutput;
  explicit FilterMemory(SynthMachine& m)
      : decimator(m.decimator), dcPrevInput(m.dcPrevInput), dcPrevOutput(m.dcPrevOutput) {}
  bool operator==(const FilterMemory& o) const {
    return std::memcmp(&decimator, &o.decimator, sizeof(decimator)) == 0 &&
           dcPrevInput == o.dcPrevInput && dcPrevOutput == o.dcPrevOutput;
  }
};

TEST(Silence, QuietBlocksLeaveTheFilterMemoryAlone) {
  EngineMachine m;
  m.SetGlobal(kRelease, 0);
  m.Tick();
  m.Note(0, kC4, 128);
  m.Tick();
  m.Render(2000);
  m.Note(0, 255);
  m.Tick();
  int calls = 0;
  while (m.Render(32) && calls < 1000) ++calls;
  ASSERT_LT(calls, 1000);
  const FilterMemory before(*m);
  EXPECT_NE(before.dcPrevOutput, 0.0f);  // the memory is never cleared
  EXPECT_FALSE(m.Render(100));
  for (float x : m.out()) EXPECT_EQ(x, 0.0f);
  EXPECT_TRUE(FilterMemory(*m) == before);
}

TEST(Silence, TrackCountOneRendersOnlyVoiceZero) {
  EngineMachine m(44100, 1102, 2);
  m.Note(1, kC4, 128);
  m.Tick();
  m->SetTrackCount(1);
  EXPECT_FALSE(m.Render(256));
  EXPECT_EQ(m.voice(1).delayRemaining, 0);  // still pending
  m->SetTrackCount(2);
  EXPECT_TRUE(m.Render(32));
  EXPECT_NE(m.voice(1).frequency, 0.0);
}

// A machine with a note sounding, so that wave changes run their whole length.
EngineMachine Sounding(int32_t samplesPerTick = 1102) {
  EngineMachine m(44100, samplesPerTick);
  m.SetGlobal(kDecay, 128);
  m.Tick();
  m.Settle();
  m.Note(0, kC4, 128);
  m.Tick();
  m.Render(64);
  return m;
}

TEST(WaveChange, AShapeChangeFadesOver128OutputSamples) {
  EngineMachine m = Sounding();
  m.SetGlobal(kShape, 64);
  m.Tick();
  m.Render(127);
  EXPECT_EQ(m->crossfadeRemaining, 1);
  EXPECT_EQ(m->shapeCurrent, 32 * 4096);
  EXPECT_EQ(m->shapeIncoming, 64 * 4096);
  EXPECT_EQ(m->incoming, nullptr);  // the same table, read with two multipliers
  m.Render(1);
  EXPECT_EQ(m->crossfadeRemaining, 0);
  EXPECT_EQ(m->shapeCurrent, 64 * 4096);
}

TEST(WaveChange, ChangesDuringACrossfadeWaitAndLeadToOneRebuildWithTheNewestValues) {
  EngineMachine m = Sounding(40);
  int16_t expected[kTableLength];

  m.SetGlobal(kWaveform, 129);
  m.Tick();
  m.Render(40);
  EXPECT_EQ(m->crossfadeRemaining, 88);
  GenerateWavetable(expected, 129, 128, 129);
  EXPECT_EQ(std::memcmp(m->tableIncoming, expected, sizeof(expected)), 0);
  m.SetGlobal(kStrength, 0);
  m.Tick();
  m.Render(40);
  m.SetGlobal(kLowpass, 8);
  m.Tick();
  m.Render(40);
  EXPECT_EQ(m->crossfadeRemaining, 8);
  EXPECT_TRUE(m->regeneratePending);
  EXPECT_EQ(std::memcmp(m->tableIncoming, expected, sizeof(expected)), 0);  // not rebuilt mid-fade
  m.Render(8);
  EXPECT_EQ(m->crossfadeRemaining, 0);
  EXPECT_EQ(std::memcmp(m->tableCurrent, expected, sizeof(expected)), 0);

  m.Render(1);  // the next call takes the newest values at once
  EXPECT_EQ(m->crossfadeRemaining, 127);
  EXPECT_FALSE(m->regeneratePending);
  GenerateWavetable(expected, 129, 0, 9);
  EXPECT_EQ(std::memcmp(m->tableIncoming, expected, sizeof(expected)), 0);
  m.Render(127);
  m.Render(64);
  EXPECT_EQ(m->crossfadeRemaining, 0);  // and no further fade follows
  EXPECT_EQ(std::memcmp(m->tableCurrent, expected, sizeof(expected)), 0);
}

TEST(WaveChange, ASilentResultCompletesTheFadeAtOnce) {
  EngineMachine m;
  m.Settle();
  m.SetGlobal(kShape, 64);
  m.SetGlobal(kWaveform, 3);
  m.Tick();
  EXPECT_FALSE(m.Render(16));
  EXPECT_EQ(m->crossfadeRemaining, 0);
  EXPECT_EQ(m->incoming, nullptr);
  EXPECT_EQ(m->shapeCurrent, 64 * 4096);
  int16_t expected[kTableLength];
  GenerateWavetable(expected, 3, 128, 129);
  EXPECT_EQ(std::memcmp(m->tableCurrent, expected, sizeof(expected)), 0);
}

TEST(WaveChange, ACallOfNoSamplesStillStartsAndOnSilenceCompletesIt) {
  EngineMachine m;
  m.Settle();
  m.SetGlobal(kShape, 64);
  m.Tick();
  EXPECT_FALSE(m.Render(0));
  EXPECT_EQ(m->shapeCurrent, 64 * 4096);

  EngineMachine s = Sounding();
  s.SetGlobal(kShape, 64);
  s.Tick();
  EXPECT_TRUE(s.Render(0));
  EXPECT_EQ(s->crossfadeRemaining, 128);
}

}  // namespace
