// Render state a host cannot see: the decimator's taps, the DC blocker's pole, the filter memory
// across silent blocks, and the order of wave changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "machine/constants.h"
#include "tests/engine_machine.h"
#include "wavetable/wavetable_generator.h"

namespace {

constexpr uint8_t kC4 = 0x41;

TEST(Decimator, IsTheSymmetricElevenTapHalfBandFilter) {
  constexpr float a = 0.01300578f, b = -0.06358381f, c = 0.30057803f;
  const float taps[11] = {a, 0, b, 0, c, 0.5f, c, 0, b, 0, a};
  for (int at = 0; at < 12; ++at) {  // an impulse at each internal position
    SCOPED_TRACE(testing::Message() << "impulse at internal sample " << at);
    Decimator d;
    d.Reset();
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
  m.fields().shapeTarget = 0;
  int16_t level[kTableLength];
  std::fill(level, level + kTableLength, int16_t{1000});
  m.fields().crossfade.Place(level, 0, nullptr, 0, 0);
  m.Note(0, kC4, 128);
  m.Tick();
  return m;
}

TEST(DcBlocker, AConstantOffsetDecaysWithThePoleAt1Minus190OverTheRate) {
  EngineMachine m = HeldOffset();
  EXPECT_EQ(m.fields().output.Blocker().Coefficient(), static_cast<float>(1.0 - 190.0 / 44100.0));
  m.Render(400);
  const std::vector<float>& out = m.out();
  EXPECT_GT(out[10], 900.0f);
  for (int n = 10; n < 400; ++n) {
    // Once the decimated input is constant the blocker's input difference is exactly 0.
    ASSERT_EQ(out[n], m.fields().output.Blocker().Coefficient() * out[n - 1]) << "sample " << n;
  }
}

TEST(Silence, QuietBlocksLeaveTheFilterMemoryAlone) {
  EngineMachine m;
  m.SetGlobal(kRelease, 0);
  m.Tick();
  m.Note(0, kC4, 128);
  m.Tick();
  m.Render(2000);
  m.Note(0, kNoteOff);
  m.Tick();
  int calls = 0;
  while (m.Render(32) && calls < 1000) ++calls;
  ASSERT_LT(calls, 1000);
  const OutputFilter before = m.fields().output;
  OutputFilter cleared;
  cleared.SetRate(44100);
  EXPECT_FALSE(before == cleared);  // the memory is never cleared
  EXPECT_FALSE(m.Render(100));
  for (float x : m.out()) EXPECT_EQ(x, 0.0f);
  EXPECT_TRUE(m.fields().output == before);
}

TEST(Silence, AnIdleMachineWritesZerosOverWhateverTheBufferHeld) {
  EngineMachine m;
  m.Settle();
  for (const int count : {1, 3, 4, 31, 32, 33, 256, 1024}) {
    SCOPED_TRACE(count);
    std::vector<float> out(count, 1.0f);
    EXPECT_FALSE(m->Render(out.data(), count, 0));
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), count);
  }
}

TEST(Silence, AnIdleMachineStillFollowsARateWrittenLater) {
  EngineMachine m;  // 44100
  m.Settle();
  EXPECT_FALSE(m.Render(32));
  m->timing->sampleRate = 48000;
  EXPECT_FALSE(m.Render(32));
  EXPECT_EQ(m.fields().phaseScale, 4294967296.0 / 96000.0);
  EXPECT_EQ(m.fields().output.Blocker().Coefficient(), static_cast<float>(1.0 - 190.0 / 48000.0));
}

TEST(Silence, VoicesAboveTheTrackCountKeepTheirEventPending) {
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
  EXPECT_EQ(m.fields().crossfade.Remaining(), 1);
  EXPECT_EQ(m.fields().crossfade.CurrentShape(), 32 * 4096);
  EXPECT_EQ(m.fields().crossfade.IncomingShape(), 64 * 4096);
  EXPECT_EQ(m.fields().crossfade.IncomingTable(), nullptr);  // the same table, read with two multipliers
  m.Render(1);
  EXPECT_EQ(m.fields().crossfade.Remaining(), 0);
  EXPECT_EQ(m.fields().crossfade.CurrentShape(), 64 * 4096);
}

TEST(WaveChange, ChangesDuringACrossfadeWaitAndLeadToOneRebuildWithTheNewestValues) {
  EngineMachine m = Sounding(40);
  int16_t expected[kTableLength];

  m.SetGlobal(kWaveform, 129);
  m.Tick();
  m.Render(40);
  EXPECT_EQ(m.fields().crossfade.Remaining(), 88);
  GenerateWavetable(expected, 129, 128, 129);
  EXPECT_EQ(std::memcmp(m.fields().crossfade.BuiltTable(), expected, sizeof(expected)), 0);
  m.SetGlobal(kStrength, 0);
  m.Tick();
  m.Render(40);
  m.SetGlobal(kLowpass, 8);
  m.Tick();
  m.Render(40);
  EXPECT_EQ(m.fields().crossfade.Remaining(), 8);
  EXPECT_TRUE(m.fields().regeneratePending);
  EXPECT_EQ(std::memcmp(m.fields().crossfade.BuiltTable(), expected, sizeof(expected)),
            0);  // not rebuilt mid-fade
  m.Render(8);
  EXPECT_EQ(m.fields().crossfade.Remaining(), 0);
  EXPECT_EQ(std::memcmp(m.fields().crossfade.CurrentTable(), expected, sizeof(expected)), 0);

  m.Render(1);  // the next call takes the newest values at once
  EXPECT_EQ(m.fields().crossfade.Remaining(), 127);
  EXPECT_FALSE(m.fields().regeneratePending);
  GenerateWavetable(expected, 129, 0, 9);
  EXPECT_EQ(std::memcmp(m.fields().crossfade.BuiltTable(), expected, sizeof(expected)), 0);
  m.Render(127);
  m.Render(64);
  EXPECT_EQ(m.fields().crossfade.Remaining(), 0);  // and no further fade follows
  EXPECT_EQ(std::memcmp(m.fields().crossfade.CurrentTable(), expected, sizeof(expected)), 0);
}

// The samples a voice at full level should write while a fade with `remaining` output samples to
// go runs: the blend angle resumes where the fade stands, and after 2 * remaining samples the
// incoming table and multiplier play alone.
std::vector<float> BlendedSamples(const Crossfade& fade, uint32_t phase, uint32_t increment, int remaining,
                                  int n) {
  constexpr float kStep = 0.012271847f;
  std::vector<float> out;
  float theta = static_cast<float>((128 - remaining) * 2) * kStep;
  for (int i = 0; i < n; ++i, phase += increment) {
    const float x = static_cast<float>(Read(fade.CurrentTable(), fade.CurrentShape(), phase));
    const float xs = static_cast<float>(Read(fade.BuiltTable(), fade.IncomingShape(), phase));
    if (i >= 2 * remaining) {
      out.push_back(xs);
      continue;
    }
    const float w = static_cast<float>(0.5 - 0.5 * std::cos(static_cast<double>(theta)));
    out.push_back(x + w * (xs - x));
    theta += kStep;
  }
  return out;
}

TEST(WaveChange, TheBlendResumesAtTheFadesPlaceAndEndsWithinABlock) {
  for (int remaining : {128, 100, 31, 1}) {
    SCOPED_TRACE(testing::Message() << remaining << " output samples of fade left");
    EngineMachine m = Sounding();  // the attack is over; Decay 128 holds the level at exactly 1
    int16_t incoming[kTableLength];
    GenerateWavetable(incoming, 129, 0, 9);
    m.fields().crossfade.Place(m.fields().crossfade.CurrentTable(), m.fields().crossfade.CurrentShape(), incoming,
                               64 * 4096, remaining);
    const uint32_t phase = m.voice().phase;
    const uint32_t increment = m.voice().phaseIncrement;
    float out[64];
    ASSERT_TRUE(m.fields().RenderVoiceAlone(0, out, 64));
    const std::vector<float> expected = BlendedSamples(m.fields().crossfade, phase, increment, remaining, 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], expected[i]) << "sample " << i;
  }
}

TEST(Render, OnlyTheLastBlockOfACallDecidesTheResult) {
  // A note on a table of zeros sounds (the voice renders) but leaves the output at exactly 0.
  EngineMachine m;
  m.SetGlobal(kAttack, 0);
  m.SetGlobal(kRelease, 0);
  m.Tick();
  m.Settle();
  const int16_t zeros[kTableLength] = {};
  m.fields().crossfade.Place(zeros, m.fields().crossfade.CurrentShape(), nullptr,
                             m.fields().crossfade.IncomingShape(), 0);
  m.Note(0, kC4, 128);
  m.Tick();
  EXPECT_TRUE(m.Render(32));
  m.Note(0, kNoteOff);
  m.Tick();
  // The release ends the voice within about 450 output samples; the call's later blocks are silent.
  EXPECT_FALSE(m.Render(32 * 40));
  EXPECT_EQ(m.voice().frequency, 0.0);
}

TEST(WaveChange, ASilentResultCompletesTheFadeAtOnce) {
  EngineMachine m;
  m.Settle();
  m.SetGlobal(kShape, 64);
  m.SetGlobal(kWaveform, 3);
  m.Tick();
  EXPECT_FALSE(m.Render(16));
  EXPECT_EQ(m.fields().crossfade.Remaining(), 0);
  EXPECT_EQ(m.fields().crossfade.IncomingTable(), nullptr);
  EXPECT_EQ(m.fields().crossfade.CurrentShape(), 64 * 4096);
  int16_t expected[kTableLength];
  GenerateWavetable(expected, 3, 128, 129);
  EXPECT_EQ(std::memcmp(m.fields().crossfade.CurrentTable(), expected, sizeof(expected)), 0);
}

TEST(WaveChange, ACallOfNoSamplesStillStartsAndOnSilenceCompletesIt) {
  EngineMachine m;
  m.Settle();
  m.SetGlobal(kShape, 64);
  m.Tick();
  EXPECT_FALSE(m.Render(0));
  EXPECT_EQ(m.fields().crossfade.CurrentShape(), 64 * 4096);

  EngineMachine s = Sounding();
  s.SetGlobal(kShape, 64);
  s.Tick();
  EXPECT_TRUE(s.Render(0));
  EXPECT_EQ(s.fields().crossfade.Remaining(), kCrossfadeLength);
}

}  // namespace

// The AVX-512 form keeps the current table's planes between blocks; every change of that table (a
// fade's end, a table placed directly) must be read as it now stands, exactly as the narrower
// form reads it, and so must the AVX2 form, which reads the table itself. Decays, releases and
// glides run while the tables change. On aarch64 the NEON form is held against the plain one.
TEST(WaveChange, TheWideFormsReadEveryNewTableAsTheNarrowFormDoes) {
#if MORVENDA_NEON_KERNELS
  constexpr KernelForm kNarrow = KernelForm::kPlain;
  const KernelForm wideForms[] = {KernelForm::kNeon};
#else
  constexpr KernelForm kNarrow = KernelForm::kSse2;
  const KernelForm wideForms[] = {KernelForm::kAvx2, KernelForm::kAvx512};
#endif
  const KernelForm widest = ChooseKernelForm();
  if (widest <= kNarrow) {
    GTEST_SKIP() << "the processor has no wide form";
  }
  for (const KernelForm form : wideForms) {
    if (form > widest) {
      continue;
    }
    SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form));
    EngineMachine wide;
    EngineMachine narrow;
    wide.fields().kernels = form;
    narrow.fields().kernels = kNarrow;
    int16_t placed[kTableLength];
    GenerateWavetable(placed, 77, 90, 50);
    const int calls[] = {1, 31, 32, 64, 100, 256};
    for (int step = 0; step < 48; ++step) {
      for (EngineMachine* m : {&wide, &narrow}) {
        if (step % 3 == 0) {
          m->SetGlobal(kWaveform, static_cast<uint8_t>(2 * step));
          m->SetGlobal(kDecay, static_cast<uint8_t>(40 + step));
          m->Note(step % 5, static_cast<uint8_t>(0x31 + step % 12), static_cast<uint8_t>(30 + step));
        }
        if (step % 4 == 1) m->SetGlobal(kShape, static_cast<uint8_t>(1 + 5 * step));
        if (step % 7 == 2) m->Note(step % 5, kNoteOff);
        if (step % 5 == 3) m->Bend((step + 1) % 5, static_cast<uint8_t>(0x45 + step % 7), 64);
        m->Tick();
        if (step == 20) m->fields().crossfade.Place(placed, 30 * 4096, nullptr, 30 * 4096, 0);
      }
      for (const int count : calls) {
        wide.Render(count);
        narrow.Render(count);
        ASSERT_EQ(std::memcmp(wide.out().data(), narrow.out().data(), sizeof(float) * count), 0)
            << "step " << step << ", a call of " << count;
      }
    }
  }
}
