// Voice state a host cannot see: the table read, trigger order, glide, envelope stages and the
// silence test, checked against the engine directly.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "machine/constants.h"
#include "tests/engine_machine.h"

namespace {

constexpr uint8_t kC4 = 0x41;
constexpr uint8_t kA4 = 0x4A;
constexpr uint8_t kC5 = 0x51;

// A machine at 44100 Hz with a settled table and the given envelope settings, voice 0 ready.
EngineMachine Playing(uint8_t attack, uint8_t decay, uint8_t release = 32, int32_t rate = 44100,
                      int32_t samplesPerTick = 1102) {
  EngineMachine m(rate, samplesPerTick);
  m.SetGlobal(kAttack, attack);
  m.SetGlobal(kDecay, decay);
  m.SetGlobal(kRelease, release);
  m.Tick();
  m.Settle();
  return m;
}

TEST(Lookup, InterpolatesWithAFifteenBitFraction) {
  int16_t table[kTableLength] = {};
  table[1] = -1;
  table[10] = 100;
  table[11] = 200;
  table[255] = 1000;
  table[256] = 3000;  // the guard differs from element 0, so reading it shows
  struct Case {
    uint32_t phase;
    int expected;
    const char* why;
  };
  const Case cases[] = {
      {0x0A000000u, 100, "on an element"},
      {0x0A800000u, 150, "half way: fraction 0x4000"},
      {0x0A0001FFu, 100, "the 9 bits below the fraction are dropped"},
      {0x0AFFFFFFu, 199, "the largest fraction stops short of the next element"},
      {0x00800000u, -1, "falling half step: -0x4000 >> 15"},
      {0x00000200u, -1, "the smallest fraction of a falling step floors to -1"},
      {0xFF800000u, 2000, "element 255 interpolates towards the guard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Lookup(table, c.phase), c.expected);
  }
}

TEST(Read, TheWaveItselfPlacesTheSecondLookup) {
  int16_t ramp[kTableLength];
  for (int i = 0; i < kTableLength; ++i) {
    ramp[i] = static_cast<int16_t>((i - 128) * 128);  // -16384 .. 16384, guard included
  }
  struct Case {
    int32_t multiplier;
    uint32_t phase;
    int expected;
    const char* why;
  };
  const Case cases[] = {
      {0, 0x00000000u, 0, "multiplier 0 always lands on element 128"},
      {0, 0xC0000000u, 0, "multiplier 0 always lands on element 128"},
      {131072, 0x00000000u, -16384, "Shape 32: -16384 maps to the start of the table"},
      {131072, 0xC0000000u, 8192, "Shape 32: a ramp is its own fixed point"},
      {524288, 0x00000000u, 0, "Shape 128: -16384 * 2^19 wraps to 0, centred to element 128"},
      {524288, 0x20000000u, -16384, "Shape 128: -12288 * 2^19 = -3 * 2^31 wraps to 2^31, centred to 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Read(ramp, c.multiplier, c.phase), c.expected);
  }
}

TEST(Pitch, DefaultTuningGivesTheStatedFrequencies) {
  EngineMachine m;
  EXPECT_NEAR(NoteFrequency(m.fields().tuning, kC4), 65.41, 0.005);
  EXPECT_NEAR(NoteFrequency(m.fields().tuning, kA4), 110.00, 0.005);
}

TEST(Glide, ReachesItsTargetAfterTheGlideLength) {
  EngineMachine m = Playing(0, 128);
  m.Note(0, kC4, 128);
  m.Bend(0, kC5, 64);  // half a tick: (1102 * 64 * 2) >> 7 = 1102 internal samples
  m.Tick();
  m.Render(550);  // 1100 internal samples
  EXPECT_EQ(m.voice().glideRemaining, 2);
  EXPECT_LT(m.voice().frequency, BendFrequency(m.fields().tuning, kC5) * (1 - 1e-6));
  // The increment follows the glide sample by sample, not only from call to call.
  EXPECT_EQ(m.voice().phaseIncrement, PhaseIncrement(m.voice().frequency, m.fields().phaseScale));
  m.Render(1);
  EXPECT_EQ(m.voice().glideRemaining, 0);
  EXPECT_NEAR(m.voice().frequency / BendFrequency(m.fields().tuning, kC5), 1.0, 1e-12);
  m.Render(100);
  EXPECT_NEAR(m.voice().frequency / BendFrequency(m.fields().tuning, kC5), 1.0, 1e-12);
}

TEST(Glide, BendTimeCountsIn128thsOfATick) {
  struct Case {
    int32_t samplesPerTick;
    uint8_t bendTime;
    int32_t length;  // internal samples
  };
  const Case cases[] = {
      {1102, 0, 2204},                   // 0 means one tick
      {1102, 128, 2204},                 // as does 128
      {1102, 64, 1102},  {1102, 1, 17},  // (1102 * 2) >> 7
      {31, 1, 0},                        // 62 >> 7: a glide of no length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "spt " << c.samplesPerTick << " bend time " << int(c.bendTime));
    EngineMachine m = Playing(0, 128, 32, 44100, c.samplesPerTick);
    m.Note(0, kC4, 128);
    m.Bend(0, kC5, c.bendTime);
    m.Tick();
    m.Render(1);
    EXPECT_EQ(m.voice().glideRemaining, std::max(c.length - 2, 0));
    if (c.length == 0) {
      EXPECT_EQ(m.voice().frequency, NoteFrequency(m.fields().tuning, kC4));  // the bend had no effect
    }
  }
}

TEST(Glide, BendAloneGlidesFromTheFrequencyReachedAndBend255StopsIt) {
  EngineMachine m = Playing(0, 128);
  m.Note(0, kC4, 128);
  m.Tick();
  m.Render(10);
  m.Bend(0, kC5, 0);  // no note: the bend glides from C4
  m.Tick();
  m.Render(100);
  const double expected =
      std::pow(BendFrequency(m.fields().tuning, kC5) / NoteFrequency(m.fields().tuning, kC4), 1.0 / 2204);
  EXPECT_EQ(m.voice().glideFactor, expected);
  EXPECT_GT(m.voice().frequency, NoteFrequency(m.fields().tuning, kC4));

  m.Bend(0, 255, 0);
  m.Tick();
  m.Render(1);
  const double reached = m.voice().frequency;
  EXPECT_EQ(m.voice().glideRemaining, 0);
  m.Render(100);
  EXPECT_EQ(m.voice().frequency, reached);

  m.Note(0, kA4);
  m.Tick();
  m.Render(1);
  EXPECT_EQ(m.voice().glideFactor, 1.0);
  EXPECT_EQ(m.voice().frequency, NoteFrequency(m.fields().tuning, kA4));
}

TEST(Glide, ABendOnASilentVoiceIsNotHeard) {
  EngineMachine m = Playing(0, 128);
  m.Bend(0, kC5, 0);
  m.Tick();
  EXPECT_FALSE(m.Render(64));
  EXPECT_EQ(m.voice().frequency, 0.0);
  m.Note(0, kC4, 128);  // and the next note resets the glide
  m.Tick();
  m.Render(64);
  EXPECT_EQ(m.voice().glideRemaining, 0);
  EXPECT_EQ(m.voice().frequency, NoteFrequency(m.fields().tuning, kC4));
}

TEST(Trigger, NotePartsAndVelocity) {
  EngineMachine m = Playing(0, 32);
  m.Note(0, kNoteOff);  // a note-off for a voice that never played
  m.Tick();
  EXPECT_FALSE(m.Render(32));
  EXPECT_EQ(m.voice().frequency, 0.0);

  m.Note(0, kC4);  // no Velocity value yet: the Setup velocity 48
  m.Tick();
  m.Render(1);
  EXPECT_EQ(m.voice().envelope.SustainLevel(), 0.140625f);
  m.Bend(0, kC5, 0);
  m.Note(0, 0, 128);  // a bend alone: its velocity is stored for later notes but not applied
  m.Tick();
  m.Render(1);
  EXPECT_EQ(m.voice().envelope.SustainLevel(), 0.140625f);
  m.Note(0, kC4, 64);
  m.Tick();
  m.Render(1);
  EXPECT_EQ(m.voice().envelope.SustainLevel(), 0.25f);
  EXPECT_EQ(m.voice().velocity, 64);
}

TEST(Trigger, ANoteByteWithoutANoteNameIsIgnoredLikeNoNote) {
  EngineMachine m = Playing(0, 32);
  m.Note(0, 0x4D, 128);
  m.Tick();
  EXPECT_FALSE(m.Render(32));
  m.Note(0, kC4, 128);
  m.Tick();
  m.Render(32);
  m.Note(0, 0x40, 0);
  m.Tick();
  m.Render(1);
  EXPECT_EQ(m.voice().frequency, NoteFrequency(m.fields().tuning, kC4));
  EXPECT_EQ(m.voice().envelope.SustainLevel(), 1.0f);
}

TEST(Trigger, TwoEventsBeforeTheFirstIsDueOnlyTheSecondCounts) {
  EngineMachine m = Playing(0, 32);
  m.Note(0, kC4, 128, 100);
  m.Tick();
  m.Note(0, kA4, 128, 1);  // delay (1102 * 2) / 128 = 17 internal samples
  m.Tick();
  EXPECT_EQ(m.voice().delayRemaining, 17);
  m.Render(8);
  EXPECT_EQ(m.voice().delayRemaining, 1);
  m.Render(1);
  EXPECT_EQ(m.voice().delayRemaining, kNoEventPending);
  EXPECT_EQ(m.voice().frequency, NoteFrequency(m.fields().tuning, kA4));
}

TEST(Envelope, AttackPeaksAtExactlyOneAndDecay128HoldsIt) {
  EngineMachine m = Playing(6, 128);  // attack length 37 internal samples at 44100 Hz
  ASSERT_EQ(m.fields().attackLength, 37);
  m.Note(0, kC4, 0);  // velocity 0: the hold does not depend on it
  m.Tick();
  m.Render(18);
  EXPECT_EQ(m.voice().envelope.AttackRemaining(), 1);
  EXPECT_LT(m.voice().envelope.Level(), 1.0f);
  m.Render(1);
  EXPECT_EQ(m.voice().envelope.Level(), 1.0f);
  m.Render(500);
  EXPECT_EQ(m.voice().envelope.Level(), 1.0f);
}

TEST(Envelope, DecayIsOnePoleAndReleaseGeometric) {
  EngineMachine m = Playing(0, 32, 64);
  m.Note(0, kC4, 64);
  m.Tick();
  m.Render(100);
  const float d = m.fields().decayCoefficient;
  const float s = m.voice().envelope.SustainLevel();
  float e = m.voice().envelope.Level();
  m.Render(1);
  for (int i = 0; i < 2; ++i) e = e + (s - e) * d;
  EXPECT_EQ(m.voice().envelope.Level(), e);

  m.Note(0, kNoteOff);
  m.Tick();
  m.Render(3);
  const float r = m.fields().releaseCoefficient;
  for (int i = 0; i < 6; ++i) e = e * r;
  EXPECT_EQ(m.voice().envelope.Level(), e);
  EXPECT_TRUE(m.voice().envelope.Releasing());
}

TEST(Envelope, ANoteOffDuringTheAttackFreezesItsLevel) {
  EngineMachine m = Playing(32, 32, 127);  // attack length 1025
  m.Note(0, kC4, 128);
  m.Tick();
  m.Render(32);
  // 64 steps of pi / 1025 summed in float, formed in double from a start of 0:
  // (1 - cos(0.19617...)) / 2 = 0.0095886960 in float, about (1 - cos(64 pi / 1025)) / 2.
  EXPECT_EQ(m.voice().envelope.AttackPhase(), 0x1.91bb58p-3f);
  const float frozen = 0x1.3a33dp-7f;
  // The float sum of the steps stands about 1.3e-7 past 64 pi / 1025; the level moves 0.1 times that.
  EXPECT_NEAR(frozen, (1.0 - std::cos(64 * 3.14159265358979 / 1025)) / 2, 3e-8);
  m.Note(0, kNoteOff);
  m.Tick();
  m.Render(1);
  EXPECT_EQ(m.voice().envelope.AttackRemaining(), 0);
  // The level of the second sample is the frozen level after one step of Release 127.
  EXPECT_EQ(m.voice().envelope.Level(), frozen * 0x1.ffffe6p-1f * 0x1.ffffe6p-1f);
}

// Notes of one attack length read the kept curve wherever they stand on it; their levels, phase
// and remaining steps match those of notes that compute every step themselves, also when the kept
// length changes under a running attack and for attacks longer than the curve holds.
TEST(Envelope, AKeptAttackCurveGivesTheLevelsOfComputedSteps) {
  struct Case {
    int32_t length;
    int follower;       // blocks after the leader that the second note starts
    int n;              // internal samples per block
    int selectOtherAt;  // block at which the curve is kept for another length; -1: never
    const char* why;
  };
  const Case cases[] = {
      {1025, 3, 64, -1, "a follower behind the leader reads what the leader computed"},
      {1025, 0, 64, -1, "notes started together"},
      {37, 1, 2, -1, "a short attack in blocks of 2"},
      {16385, 40, 64, -1, "the slowest attack at 44100 Hz"},
      {AttackCurve::kCapacity + 300, 2, 64, -1, "longer than the curve holds: the tail is computed"},
      {1025, 2, 64, 5, "the kept length changes under running attacks"},
  };
  const auto curve = std::make_unique<AttackCurve>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    curve->Reset();
    curve->Select(c.length);
    const EnvelopeSettings settings = {c.length, 0.001f, 0.99f};
    Envelope kept[2];
    Envelope computed[2];
    for (Envelope* e : {&kept[0], &kept[1], &computed[0], &computed[1]}) {
      e->Reset();
      e->Place(0.25f);
      e->SetSustain(100);
    }
    const int blocks = (c.length + c.n - 1) / c.n + c.follower + 1;
    for (int b = 0; b < blocks; ++b) {
      if (b == c.selectOtherAt) {
        curve->Select(c.length + 1);
      }
      for (int v = 0; v < 2; ++v) {
        if (b == (v == 0 ? 0 : c.follower)) {
          kept[v].Attack(c.length);
          computed[v].Attack(c.length);
        }
        BlockLevels fromCurve;
        BlockLevels fromSteps;
        kept[v].Fill(fromCurve, c.n, settings, DecayDeferral::kNever, nullptr, curve.get());
        computed[v].Fill(fromSteps, c.n, settings, DecayDeferral::kNever, nullptr);
        ASSERT_EQ(fromCurve.held, fromSteps.held) << "block " << b << " note " << v;
        for (int i = 0; i < c.n; ++i) {
          ASSERT_EQ(fromCurve.At(i), fromSteps.At(i)) << "block " << b << " note " << v << " sample " << i;
        }
        ASSERT_EQ(kept[v].Level(), computed[v].Level());
        ASSERT_EQ(kept[v].AttackPhase(), computed[v].AttackPhase());
        ASSERT_EQ(kept[v].AttackRemaining(), computed[v].AttackRemaining());
      }
    }
  }
}

TEST(Envelope, StopAllReleasesEveryVoiceAndKeepsTheSustainLevel) {
  EngineMachine m = Playing(0, 32, 0);
  m.Note(0, kC4, 64);
  m.Note(5, kA4, 64);
  m.Tick();
  m.Render(200);
  m->SetTrackCount(2);
  m->StopAll();
  m.Render(2);
  EXPECT_TRUE(m.voice(0).envelope.Releasing());
  EXPECT_EQ(m.voice(0).envelope.SustainLevel(), 0.25f);
  // Voice 5 is beyond the track count: the note-off waits until it renders again.
  EXPECT_FALSE(m.voice(5).envelope.Releasing());
  EXPECT_EQ(m.voice(5).delayRemaining, 0);
  m->SetTrackCount(6);
  m.Render(2);
  EXPECT_TRUE(m.voice(5).envelope.Releasing());
  m.Render(2000);
  EXPECT_EQ(m.voice(0).frequency, 0.0);
  EXPECT_EQ(m.voice(5).frequency, 0.0);
}

TEST(Envelope, ANewNoteRestartsTheAttackFromTheCurrentLevelAndKeepsThePhase) {
  EngineMachine m = Playing(20, 0);
  m.Note(0, kC4, 64);
  m.Tick();
  m.Render(500);
  const float level = m.voice().envelope.Level();
  const uint32_t phase = m.voice().phase;
  const uint32_t increment = m.voice().phaseIncrement;
  ASSERT_GT(level, 0.25f);
  m.Note(0, kC4, 64);
  m.Tick();
  m.Render(1);
  EXPECT_EQ(m.voice().envelope.AttackStart(), level);
  EXPECT_EQ(m.voice().phase, phase + 2 * increment);
  EXPECT_EQ(m.voice().envelope.AttackRemaining(), m.fields().attackLength - 2);
}

TEST(Envelope, VelocityZeroEndsTheVoiceBelowTheSilenceLevel) {
  EngineMachine m = Playing(0, 0);
  m.Note(0, kC4, 0);
  m.Tick();
  EXPECT_TRUE(m.Render(32));
  int calls = 1;
  while (m.voice().frequency != 0.0 && calls < 1000) {
    m.Render(32);
    ++calls;
  }
  EXPECT_EQ(m.voice().frequency, 0.0);
  EXPECT_LT(m.voice().envelope.Level(), 0.00001f);
}

TEST(SilenceTest, ASlowAttackMustLiftTheLevelWithinItsFirstCall) {
  // Attack 128 at 44100 Hz: 16385 internal samples. After two samples the raised cosine stands at
  // (1 - cos(pi / 16385)) / 2, about 9.2e-9, which a single-precision cosine would round to 0.
  EngineMachine shortCall = Playing(128, 32);
  shortCall.Note(0, kC4, 128);
  shortCall.Tick();
  shortCall.Render(1);
  EXPECT_EQ(shortCall.voice().envelope.Level(), 0x1.3bc9fp-27f);  // 9.19066423e-9
  EXPECT_NEAR(shortCall.voice().envelope.Level(), (1.0 - std::cos(3.14159265358979 / 16385)) / 2, 0.001e-9);
  EXPECT_EQ(shortCall.voice().frequency, 0.0);  // cut

  EngineMachine fullCall = Playing(128, 32);
  fullCall.Note(0, kC4, 128);
  fullCall.Tick();
  fullCall.Render(32);
  EXPECT_NE(fullCall.voice().frequency, 0.0);
}

TEST(SilenceTest, FullFirstCallsKeepEveryAttackUpTo48000Hz) {
  struct Case {
    int32_t rate;
    int firstCutAttack;  // 129: none is cut
  };
  const Case cases[] = {{22050, 129}, {44100, 129}, {48000, 129}, {96000, 120}};
  for (const Case& c : cases) {
    for (int attack = 0; attack <= 128; ++attack) {
      SCOPED_TRACE(testing::Message() << c.rate << " Hz, Attack " << attack);
      EngineMachine m = Playing(static_cast<uint8_t>(attack), 32, 32, c.rate);
      m.Note(0, kC4, 128);
      m.Tick();
      m.Render(32);
      EXPECT_EQ(m.voice().frequency == 0.0, attack >= c.firstCutAttack);
    }
  }
}

}  // namespace
