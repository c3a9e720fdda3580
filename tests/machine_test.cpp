// Engine-side checks of state a host cannot see: construction, set-up, tuning, derived settings,
// pending voice events, the track count and StopAll.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "machine/constants.h"
#include "machine/description.h"
#include "machine/synth_machine.h"
#include "tests/machine_fields.h"
#include "wavetable/wavetable_generator.h"

namespace {

// Places in a track record.
constexpr int kNoteColumn = kNote - kNote, kVelocityColumn = kVelocity - kNote, kDelayColumn = kDelay - kNote;
// In the record's order: note, velocity, delay, bend, bend time. The note and bend-time codes
// differ from the plain byte code, so a track cannot be cleared with one repeated byte as the
// globals are.
constexpr uint8_t kNoValue[kTrackParameterCount] = {kNoteNoValue, kByteNoValue, kByteNoValue, kNoteNoValue,
                                                    kBendTimeNoValue};
constexpr int32_t kRate = 44100;
// Host samples in a tick. The machine works at twice the host's rate, so a tick is 2204 internal
// samples, and the delays expected below are parts of that.
constexpr int32_t kTick = 1102;

// One machine in the host's calling order, with every block holding its no-value codes.
struct Engine {
  // The machine holds a pointer to this member. Declared first, it is destroyed after the machine;
  // an Engine must not be moved, or the pointer would still lead to the old place.
  TimingInfo timing{0, 0, kRate, kTick};
  std::unique_ptr<SynthMachine> machine = std::make_unique<SynthMachine>();

  explicit Engine(int32_t rate = kRate, int tracks = kMaxTracks) {
    timing.sampleRate = rate;
    // Must come before Setup, which derives its coefficients from the sample rate.
    machine->timing = &timing;
    machine->Setup(nullptr);
    machine->ApplyAttributes();
    machine->SetTrackCount(tracks);
    // Comes last, so that the first tick carries only what a test has written.
    ClearValues();
  }
  void ClearValues() {
    // Every global parameter has the same no-value code, so one fill is enough.
    std::memset(machine->globalValues, kByteNoValue, kGlobalParameterCount);
    for (int t = 0; t < kMaxTracks; ++t) {
      std::memcpy(machine->trackValues + t * kTrackParameterCount, kNoValue, kTrackParameterCount);
    }
  }
  // Writes one byte of a record: track 3, column 1 is byte 3 × 5 + 1 = 16. Tracks above the track
  // count can be written too.
  void Track(int t, int column, uint8_t value) { machine->trackValues[t * kTrackParameterCount + column] = value; }
  // Clears the values after the tick has used them, so a further Tick without writes is an empty
  // one and does not repeat the events.
  void Tick() {
    machine->ApplyTick();
    ClearValues();
  }
  // The result holds references into the machine, so one taken early shows later changes, and
  // writing through it changes the machine.
  MachineFields fields() const { return MachineFields(*machine); }
  // The MachineFields is a temporary, but the voice belongs to the machine, so the returned
  // reference outlives it.
  const Voice& VoiceAt(int t) const { return fields().voices[t]; }
};

TEST(Construction, HoldsDefaultAttributesTuningAndARamp) {
  // A bare machine, without Engine, because Engine would already have run Setup and
  // ApplyAttributes.
  const auto m = std::make_unique<SynthMachine>();
  const MachineFields f(*m);
  // The three public pointers must lead into the machine's own blocks, where a host writes its
  // values.
  EXPECT_EQ(m->globalValues, f.blocks.global);
  EXPECT_EQ(m->trackValues, &f.blocks.track[0].note);
  EXPECT_EQ(m->attributeValues, f.blocks.attributes);
  // The attribute values directly follow the 87 bytes of the two other blocks.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(m->attributeValues), m->globalValues + 87);
  EXPECT_EQ(m->timing, nullptr);
  // Semitones above C: 12000 × 0.001f in double is 12 + 5.7e-7, rounded once to float.
  const float defaultTuning[kAttributeCount] = {0x1.32p-21f,    0x1.00000ap+0f, 0x1.000004p+1f, 0x1.800004p+1f,
                                                0x1.000002p+2f, 0x1.400002p+2f, 0x1.800002p+2f, 0x1.c00002p+2f,
                                                0x1.000002p+3f, 0x1.200002p+3f, 0x1.400002p+3f, 0x1.600002p+3f};
  // The tuning is already built here, with no ApplyAttributes call. For the first name 12 - 12
  // leaves just the rounding excess of 0.001f, 5.7e-7, where an exact 0 might be expected.
  for (int k = 0; k < kAttributeCount; ++k) {
    EXPECT_EQ(m->attributeValues[k], kDefaultAttribute);
    EXPECT_EQ(f.tuning[k], defaultTuning[k]) << "name " << k + 1;
  }
  // Both tables hold 0, 1, 2 and so on until a wavetable is generated, so neither is ever read
  // uninitialised.
  for (int i = 0; i < kTableLength; ++i) {
    EXPECT_EQ(f.crossfade.CurrentTable()[i], i);
    EXPECT_EQ(f.crossfade.BuiltTable()[i], i);
  }
  OutputFilter cleared;
  cleared.SetRate(44100);
  // A copy, so that setting its rate leaves the machine alone. With equal rates on both sides, a
  // difference can only come from the filter's memory.
  OutputFilter built = f.output;
  built.SetRate(44100);  // the coefficient is set by Setup; the memory must already be clear
  EXPECT_TRUE(built == cleared);
}

// A machine that played, retuned and left a fade running sounds, once reset and set up again,
// exactly as a new one: the state behind the operations holds nothing of before.
TEST(Reset, AfterSetupPlaysAsANewMachine) {
  // Runs the same notes and settings on either engine; whatever differs in the output must come
  // from the state the engine started with.
  const auto play = [](Engine& e) {
    e.machine->globalValues[kWaveform] = 40;
    e.machine->globalValues[kAttack] = 2;
    e.Track(0, kNoteColumn, 0x41);
    e.Track(3, kNoteColumn, 0x45);  // E, which the used machine had retuned
    e.Tick();
    std::vector<float> out(3000);
    e.machine->Render(out.data(), static_cast<int32_t>(out.size()), 0);
    return out;
  };
  Engine fresh;
  const std::vector<float> expected = play(fresh);

  Engine used;
  // Index 4 is E. 15000 is 3000 above the default, at 1000 per semitone, so the E in play sounds
  // three semitones higher until the reset.
  used.machine->attributeValues[4] = 15000;
  used.machine->ApplyAttributes();
  play(used);
  used.machine->globalValues[kShape] = 90;  // a fade starts and is left running
  used.Tick();
  // 40 samples start the fade without finishing it.
  float block[40];
  used.machine->Render(block, 40, 0);
  // If the fade had already ended, the reset would have nothing to cancel and the test would prove
  // less than it says.
  ASSERT_NE(used.fields().crossfade.Remaining(), 0);

  used.machine->Reset();
  EXPECT_EQ(used.machine->globalValues, used.fields().blocks.global);
  for (int k = 0; k < kAttributeCount; ++k) EXPECT_EQ(used.machine->attributeValues[k], kDefaultAttribute) << k;
  // The same calls in the same order as Engine's constructor; a reset machine needs them again
  // before it plays.
  used.machine->Setup(nullptr);
  used.machine->ApplyAttributes();
  used.machine->SetTrackCount(kMaxTracks);
  used.ClearValues();
  const std::vector<float> again = play(used);
  ASSERT_EQ(again.size(), expected.size());
  // Compares the bytes, so a difference in the last bit of one sample fails.
  EXPECT_EQ(std::memcmp(again.data(), expected.data(), sizeof(float) * expected.size()), 0);
}

TEST(Setup, SilencesEveryVoiceAndDerivesTheDefaultSound) {
  Engine e;
  const MachineFields m(*e.machine);
  for (int t = 0; t < kMaxTracks; ++t) {
    SCOPED_TRACE(t);
    const Voice& v = e.VoiceAt(t);
    // The velocity that a note without one of its own takes until the track sends another.
    EXPECT_EQ(v.velocity, 48);
    EXPECT_EQ(v.frequency, 0.0);
    EXPECT_EQ(v.phase, 0u);
    // Releasing at level 0 is how a silent voice looks.
    EXPECT_TRUE(v.envelope.Releasing());
    EXPECT_EQ(v.envelope.Level(), 0.0f);
    EXPECT_EQ(v.delayRemaining, kNoEventPending);
    EXPECT_EQ(v.glideRemaining, 0);
    EXPECT_EQ(v.glideFactor, 1.0);
  }
  EXPECT_TRUE(m.outputSilent);
  // No fade is under way and both shapes are 0: Setup only derives the targets, and a later render
  // installs them.
  EXPECT_EQ(m.crossfade.IncomingTable(), nullptr);
  EXPECT_EQ(m.crossfade.Remaining(), 0);
  EXPECT_EQ(m.crossfade.CurrentShape(), 0);
  EXPECT_EQ(m.crossfade.IncomingShape(), 0);
  // The phase is a 32-bit count that wraps once per cycle, hence 2^32, divided by the internal
  // rate of 2 × 44100 = 88200.
  EXPECT_EQ(m.phaseScale, 4294967296.0 / 88200.0);
  EXPECT_EQ(m.output.Blocker().Coefficient(), static_cast<float>(1.0 - 190.0 / 44100.0));
  // The settings of a first tick that carries every default.
  EXPECT_EQ(m.waveform, 0);
  EXPECT_EQ(m.strength, 128);
  // One more than the control's value: 128 gives 129 bins.
  EXPECT_EQ(m.lowpassBins, 129);
  EXPECT_EQ(m.shapeTarget, 32 * 4096);
  // The value squared, in samples at 44100, plus one: 6 × 6 + 1 = 37.
  EXPECT_EQ(m.attackLength, 37);
  // The 96 is 128 less the default value of 32, so the exponent is 9216 / 128 = 72. A higher value
  // makes the exponent smaller and the decay slower.
  EXPECT_EQ(m.decayCoefficient, 0x1.795a78p-11f);  // 1 − 0.99999^(96² / 128)
  EXPECT_EQ(m.releaseCoefficient, 0x1.fc53ap-1f);  // 0.9999^(96² / 128)
  // Setup only asks for the wavetable; it is built when the machine renders.
  EXPECT_TRUE(m.regeneratePending);
}

TEST(Setup, FirstSilentRenderInstallsTheDefaultTable) {
  Engine e;
  float out[32];
  EXPECT_FALSE(e.machine->Render(out, 32, 0));  // silence completes the fade at once
  int16_t expected[kTableLength];
  // The same waveform, strength and bins that Setup derives, so the installed table must match it
  // byte for byte.
  GenerateWavetable(expected, 0, 128, 129);
  EXPECT_EQ(std::memcmp(e.fields().crossfade.CurrentTable(), expected, sizeof(expected)), 0);
  EXPECT_EQ(e.fields().crossfade.CurrentShape(), 32 * 4096);
  EXPECT_EQ(e.fields().crossfade.IncomingTable(), nullptr);
}

TEST(Rate, SettingsFollowARateWrittenAfterSetup) {
  Engine e;  // set up at 44100
  // Changed through the shared timing and announced by no call, as a host may do between blocks.
  e.timing.sampleRate = 48000;
  float out[1];
  // Zero samples are enough: Render takes up the new rate before it produces sound, and out is not
  // written.
  e.machine->Render(out, 0, 0);
  EXPECT_EQ(e.fields().phaseScale, 4294967296.0 / 96000.0);
  EXPECT_EQ(e.fields().output.Blocker().Coefficient(), static_cast<float>(1.0 - 190.0 / 48000.0));
  EXPECT_EQ(e.fields().attackLength, 40);  // 48000 × 36 / 44100 + 1
}

TEST(Rate, RatesBelowAThousandAreTakenAsAThousand) {
  // Zero and negative rates would otherwise end up in the divisions below; 999 is the last value
  // that is raised.
  for (int32_t rate : {INT32_MIN, -1, 0, 1, 999}) {
    SCOPED_TRACE(rate);
    Engine e(rate);
    EXPECT_EQ(e.machine->SampleRate(), 1000);
    // The clamped rate is doubled like any other: 2 × 1000.
    EXPECT_EQ(e.fields().phaseScale, 4294967296.0 / 2000.0);
    EXPECT_EQ(e.fields().output.Blocker().Coefficient(), static_cast<float>(1.0 - 190.0 / 1000.0));
  }
}

TEST(Tuning, AttributesMoveTheNoteNamesByAnOctaveEitherWay) {
  struct Case {
    int32_t attribute;
    int shift;  // semitones
  };
  // The middle, 12000, is no shift and 1000 is a semitone, so 0 and 24000 are an octave down and
  // up.
  for (const Case c : {Case{0, -12}, Case{12000, 0}, Case{24000, 12}, Case{13000, 1}}) {
    Engine e;
    // Every name gets the same attribute, so the expected tuning is simply the name's index plus
    // the shift.
    for (int k = 0; k < kAttributeCount; ++k) e.machine->attributeValues[k] = c.attribute;
    e.machine->ApplyAttributes();
    for (int k = 0; k < kAttributeCount; ++k) {
      SCOPED_TRACE(testing::Message() << "attribute " << c.attribute << " name " << k + 1);
      // A float near 23 has a step of 1.9e-6; the sum is formed in double and rounded once.
      EXPECT_NEAR(e.fields().tuning[k], k + c.shift, 2e-6);
    }
  }
  // Exact values at the ends of the range and one semitone up, for the first and the last name.
  struct Exact {
    int32_t attribute;
    int name;
    float tuning;
  };
  // The value at 0 is exact, since 0 × 0.001f has no error: -12 for the first name and 11 - 12 =
  // -1 for the last. The others carry the excess of 0.001f, as the default tuning does.
  for (const Exact x :
       {Exact{0, 1, -12.0f}, Exact{0, 12, -1.0f}, Exact{13000, 1, 0x1.00000ap+0f},
        Exact{13000, 12, 0x1.800002p+3f}, Exact{24000, 1, 0x1.800002p+3f}, Exact{24000, 12, 0x1.700002p+4f}}) {
    Engine e;
    for (int k = 0; k < kAttributeCount; ++k) e.machine->attributeValues[k] = x.attribute;
    e.machine->ApplyAttributes();
    EXPECT_EQ(e.fields().tuning[x.name - 1], x.tuning) << "attribute " << x.attribute << " name " << x.name;
  }
}

TEST(Tuning, RebuiltByATickWhenAttributesChangedWithoutApplyAttributes) {
  Engine quiet;  // a host that only writes the values
  Engine told;   // a host that also calls ApplyAttributes
  // Both ends of the range, their neighbours, values one step around the default, and the default
  // itself, each on a different name.
  const int32_t values[kAttributeCount] = {0,     11999, 12001, 24000, 5000,  12000,
                                           17777, 1,     23999, 9000,  12000, 15000};
  for (int k = 0; k < kAttributeCount; ++k) {
    quiet.machine->attributeValues[k] = values[k];
    told.machine->attributeValues[k] = values[k];
  }
  told.machine->ApplyAttributes();
  // No notes are sent; the tick alone has to notice that the attributes differ from those the
  // tuning was built from.
  quiet.Tick();
  // tuning is a reference to an array, so sizeof gives the size of all twelve floats and not that
  // of a pointer.
  EXPECT_EQ(std::memcmp(quiet.fields().tuning, told.fields().tuning, sizeof(told.fields().tuning)), 0);
  EXPECT_EQ(quiet.fields().tuning[1], 0x1.ff7dp-1f);  // attribute 11999 on C#: one tenth of a cent flat
}

// Global bytes: one value at a time, the settings it changes.
TEST(Tick, GlobalValuesBecomeSettings) {
  struct Case {
    int parameter;
    uint8_t value;
    int32_t rate;
    // Waveform, strength and low-pass go into the wavetable and ask for a new one; shape and the
    // envelope settings work on the table as it is.
    bool regenerates;
    double setting;  // what the value becomes, exactly
  };
  // The lengths and coefficients follow the squares. Attack 128 gives 16384 + 1 = 16385 at 44100,
  // and at 768000 it gives 768000 × 16384 / 44100 = 285326 and a fraction, plus one. Shape is
  // value × 4096, so 128 gives 524288.
  const Case cases[] = {
      {kWaveform, 200, kRate, true, 200},
      {kStrength, 0, kRate, true, 0},
      {kLowpass, 1, kRate, true, 2},  // bins
      {kLowpass, 128, kRate, true, 129},
      {kShape, 1, kRate, false, 4096},  // multiplier
      {kShape, 128, kRate, false, 524288},
      {kAttack, 0, kRate, false, 1},  // internal samples
      {kAttack, 128, kRate, false, 16385},
      {kAttack, 128, 768000, false, 285327},
      {kDecay, 128, kRate, false, 0.0f},              // per internal sample: 1 − 0.99999^0
      {kDecay, 0, kRate, false, 0x1.4f54d2p-10f},     // 1 − 0.99999^128
      {kRelease, 127, kRate, false, 0x1.ffffe6p-1f},  // 0.9999^(1 / 128)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "parameter " << c.parameter << " value " << int(c.value) << " at "
                                    << c.rate);
    Engine e(c.rate);
    MachineFields m = e.fields();
    // Setup leaves this set; unless it is cleared first, each case would seem to ask for a new
    // table.
    m.regeneratePending = false;
    e.machine->globalValues[c.parameter] = c.value;
    e.Tick();
    EXPECT_EQ(m.regeneratePending, c.regenerates);
    // Ints and floats both convert to double without loss, so these comparisons are exact.
    switch (c.parameter) {
      case kWaveform: EXPECT_EQ(m.waveform, c.setting); break;
      case kStrength: EXPECT_EQ(m.strength, c.setting); break;
      case kLowpass: EXPECT_EQ(m.lowpassBins, c.setting); break;
      case kShape: EXPECT_EQ(m.shapeTarget, c.setting); break;
      case kAttack: EXPECT_EQ(m.attackLength, c.setting); break;
      case kDecay: EXPECT_EQ(m.decayCoefficient, c.setting); break;
      case kRelease: EXPECT_EQ(m.releaseCoefficient, c.setting); break;
    }
  }
}

TEST(Tick, AttackLengthsInInternalSamples) {
  struct Case {
    int32_t rate;
    int value;
    int32_t length;
  };
  // 131071 × 16384 = 2147467264 still lies below 2^31; one more in the rate reaches 2^31 exactly.
  // The last case shows that the largest rate still gives a length that fits 32 bits.
  const Case cases[] = {
      {44100, 0, 1},
      {44100, 6, 37},
      {44100, 128, 16385},
      {131071, 128, 48696},   // the last rate at which the product fits 32 bits
      {768000, 128, 285327},  // needs the wider product
      {INT32_MAX, 128, 797831567},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AttackLength(c.rate, c.value), c.length) << c.rate << " " << c.value;
  }
  EXPECT_EQ(DecayCoefficient(128), 0.0f);  // the envelope then holds at the attack peak
}

TEST(Tick, AllNoValueTickChangesNothing) {
  Engine e;
  MachineFields m = e.fields();
  e.machine->globalValues[kWaveform] = 9;
  e.machine->globalValues[kShape] = 70;
  e.machine->globalValues[kDecay] = 3;
  // A delayed note is left pending, to show that an empty tick does not clear it either.
  e.Track(2, kNoteColumn, 0x41);
  e.Track(2, kDelayColumn, 64);
  e.Tick();
  // The first tick has set it; cleared here, it can only be set again by the empty one.
  m.regeneratePending = false;
  // Copies of the values. m itself refers to the live settings and would follow any change.
  const int32_t before[] = {m.waveform, m.strength, m.lowpassBins, m.shapeTarget, m.attackLength};
  const float coefficients[] = {m.decayCoefficient, m.releaseCoefficient};
  e.Tick();
  const int32_t after[] = {m.waveform, m.strength, m.lowpassBins, m.shapeTarget, m.attackLength};
  EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
  EXPECT_EQ(m.decayCoefficient, coefficients[0]);
  EXPECT_EQ(m.releaseCoefficient, coefficients[1]);
  EXPECT_FALSE(m.regeneratePending);
  // 2204 × 64 / 128 = 1102. Nothing was rendered in between, so the delay has not counted down.
  EXPECT_EQ(e.VoiceAt(2).delayRemaining, 1102);  // the pending note was not replaced
  EXPECT_EQ(e.VoiceAt(2).pendingNote, 0x41);
}

// Track records over one or two ticks, and the voice state they leave.
struct Record {
  // Must keep the order of the record's columns, as the test writes them by position.
  uint8_t note, velocity, delay, bend, bendTime;
};
// As a second record it makes an empty tick, which an event posted by the first one has to
// survive.
constexpr Record kEmpty = {kNoteNoValue, kByteNoValue, kByteNoValue, kNoteNoValue, kBendTimeNoValue};

struct EventCase {
  const char* what;
  Record first;
  Record second;
  // The velocity the track remembers, which is separate from the one an event carries: a velocity
  // alone changes it and posts nothing.
  int32_t velocity;  // voice.velocity afterwards
  int32_t delay;     // delayRemaining: -1 when nothing is pending
  // Compared only while an event is pending; the cases with a delay of -1 give zeros here that are
  // not looked at.
  int32_t note, pendingVelocity, bend, bendTime;
};

TEST(Tick, TrackRecordsBecomePendingEvents) {
  // Delays are parts of 2204 internal samples, rounded down: 2204 × 1 / 128 = 17.2 gives 17, 32
  // gives 551 and 127 gives 2186. A note's low four bits name it from 1 to 12, so 0x4D, 0x40, 0x4F
  // and 0x3E name none and are passed over, while a velocity beside them still counts.
  const EventCase cases[] = {
      {"note alone: the set-up velocity", {0x41, 255, 255, 0, 0}, kEmpty, 48, 0, 0x41, 48, 0, 0},
      {"note with velocity", {0x41, 100, 255, 0, 0}, kEmpty, 100, 0, 0x41, 100, 0, 0},
      {"velocity alone posts nothing", {0, 100, 255, 0, 0}, kEmpty, 100, -1, 0, 0, 0, 0},
      {"velocity alone serves a later note", {0, 7, 255, 0, 0}, {0x52, 255, 255, 0, 0}, 7, 0, 0x52, 7, 0, 0},
      {"delay 1/128 tick", {0x41, 255, 1, 0, 0}, kEmpty, 48, 17, 0x41, 48, 0, 0},
      {"delay half a tick", {0x41, 255, 64, 0, 0}, kEmpty, 48, 1102, 0x41, 48, 0, 0},
      {"delay 127", {0x41, 255, 127, 0, 0}, kEmpty, 48, 2186, 0x41, 48, 0, 0},
      {"delay alone is dropped", {0, 255, 64, 0, 0}, kEmpty, 48, -1, 0, 0, 0, 0},
      {"bend time alone is dropped", {0, 255, 255, 0, 64}, kEmpty, 48, -1, 0, 0, 0, 0},
      {"bend without a note", {0, 255, 255, 0x45, 32}, kEmpty, 48, 0, 0, 48, 0x45, 32},
      {"bend stop", {0, 255, 255, 255, 0}, kEmpty, 48, 0, 0, 48, 255, 0},
      {"note-off with delay", {255, 255, 32, 0, 0}, kEmpty, 48, 551, 255, 48, 0, 0},
      {"a second event replaces the first",
       {0x41, 255, 64, 0x45, 10},
       {0x47, 90, 255, 0, 0},
       90,
       0,
       0x47,
       90,
       0,
       0},
      {"unnamed note byte is no note", {0x4D, 100, 255, 0, 0}, kEmpty, 100, -1, 0, 0, 0, 0},
      {"unnamed note byte leaves the pending note",
       {0x41, 255, 64, 0, 0},
       {0x40, 255, 0, 0, 0},
       48,
       1102,
       0x41,
       48,
       0,
       0},
      {"unnamed note byte with a bend glides only", {0x4F, 100, 255, 0x45, 0}, kEmpty, 100, 0, 0, 100, 0x45, 0},
      {"unnamed bend byte is no bend", {0, 255, 255, 0x3E, 0}, kEmpty, 48, -1, 0, 0, 0, 0},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    for (const Record& r : {c.first, c.second}) {
      const uint8_t columns[] = {r.note, r.velocity, r.delay, r.bend, r.bendTime};
      for (int p = 0; p < kTrackParameterCount; ++p) e.Track(5, p, columns[p]);
      // One tick per record, so the second meets whatever the first left pending.
      e.Tick();
    }
    const Voice& v = e.VoiceAt(5);
    EXPECT_EQ(v.velocity, c.velocity);
    EXPECT_EQ(v.delayRemaining, c.delay);
    if (c.delay >= 0) {
      EXPECT_EQ(v.pendingNote, c.note);
      EXPECT_EQ(v.pendingVelocity, c.pendingVelocity);
      EXPECT_EQ(v.pendingBendNote, c.bend);
      EXPECT_EQ(v.pendingBendTime, c.bendTime);
    }
  }
}

TEST(Tick, DelaysHoldAtAnyTickLength) {
  struct Case {
    int32_t samplesPerTick;
    uint8_t delay;
    int32_t expected;
  };
  // The first product, 2 × 2^30 × 127, needs more than 32 bits, though its 128th part, 2130706432,
  // fits. Twice INT32_MAX × 127 / 128 does not fit and stops at INT32_MAX. A negative tick length
  // gives a delay of 0, not a negative one, which could pass for no event.
  const Case cases[] = {{1 << 30, 127, 2130706432}, {INT32_MAX, 127, INT32_MAX}, {-5, 64, 0}};
  for (const Case& c : cases) {
    Engine e;
    e.timing.samplesPerTick = c.samplesPerTick;
    e.Track(0, kNoteColumn, 0x41);
    e.Track(0, kDelayColumn, c.delay);
    e.Tick();
    EXPECT_EQ(e.VoiceAt(0).delayRemaining, c.expected) << c.samplesPerTick;
  }
}

TEST(Tick, TracksAtAndAboveTheCountAreNotRead) {
  Engine e(kRate, 4);
  // Writes all sixteen records, so the twelve above the count hold events that must be passed
  // over.
  for (int t = 0; t < kMaxTracks; ++t) {
    e.Track(t, kNoteColumn, 0x41);
    e.Track(t, kVelocityColumn, 99);
  }
  e.Tick();
  for (int t = 0; t < kMaxTracks; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(e.VoiceAt(t).delayRemaining, t < 4 ? 0 : -1);
    // 48 is the velocity from Setup, which shows that the skipped records did not even leave a
    // velocity behind.
    EXPECT_EQ(e.VoiceAt(t).velocity, t < 4 ? 99 : 48);
  }
}

TEST(TrackCount, OutsideOneToSixteenIsClamped) {
  struct Case {
    int32_t count, kept;
  };
  // Both limits, a step beyond each of them, and the extremes of the type.
  const Case cases[] = {{INT32_MIN, 1}, {-1, 1}, {0, 1}, {1, 1}, {7, 7}, {16, 16}, {17, 16}, {INT32_MAX, 16}};
  Engine e;
  for (const Case& c : cases) {
    e.machine->SetTrackCount(c.count);
    EXPECT_EQ(e.fields().trackCount, c.kept) << c.count;
  }
  // Every record may then be full without anything outside the bank being touched.
  e.machine->SetTrackCount(1000);
  for (int t = 0; t < kMaxTracks; ++t) e.Track(t, kNoteColumn, 0x41);
  e.Tick();
  // Long enough for the machine to go through many blocks with sixteen voices at once.
  std::vector<float> out(4096);
  EXPECT_TRUE(e.machine->Render(out.data(), static_cast<int32_t>(out.size()), 0));
  for (int t = 0; t < kMaxTracks; ++t) EXPECT_NE(e.VoiceAt(t).frequency, 0.0) << t;  // all sixteen play
  for (float x : out) ASSERT_TRUE(std::isfinite(x));
}

TEST(StopAll, PostsANoteOffToAllSixteenVoices) {
  Engine e(kRate, 16);
  e.Track(9, kNoteColumn, 0x41);
  e.Track(9, kDelayColumn, 100);
  e.Tick();
  // Leaves voice 9 outside the count with its delayed note still pending; StopAll has to reach it
  // all the same.
  e.machine->SetTrackCount(1);
  e.machine->StopAll();
  for (int t = 0; t < kMaxTracks; ++t) {
    SCOPED_TRACE(t);
    const Voice& v = e.VoiceAt(t);
    // For voice 9 this also shows that the note-off replaced the delayed note and did not wait
    // behind it.
    EXPECT_EQ(v.delayRemaining, 0);
    EXPECT_EQ(v.pendingNote, kNoteOff);
    // The note-off carries this code and not the track's velocity of 48.
    EXPECT_EQ(v.pendingVelocity, kKeepSustain);
    EXPECT_EQ(v.pendingBendNote, 0);
    EXPECT_EQ(v.pendingBendTime, 0);
  }
  // Only the used voice applies it now; the others keep it until they are rendered again.
  float out[32];
  e.machine->Render(out, 32, 0);
  // Back to -1: the event has been applied and nothing is pending.
  EXPECT_EQ(e.VoiceAt(0).delayRemaining, -1);
  for (int t = 1; t < kMaxTracks; ++t) EXPECT_EQ(e.VoiceAt(t).delayRemaining, 0) << t;
}

}  // namespace
