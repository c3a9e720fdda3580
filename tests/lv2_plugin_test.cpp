// The instrument as an LV2 host plays it: the bundle loaded from the build tree through lilv,
// MIDI in, audio out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hostkit/machine_output.h"
#include "hostkit/midi_map.h"
#include "machine/description.h"
#include "machine/synth_machine.h"
#include "tests/hosted_machine.h"
#include "tests/lv2_host.h"
#include "tickhost/decibels.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kLatency = 32;  // the look-ahead the plug-in reports
constexpr int kSustainPedal = 64, kLegatoPedal = 65, kAllSoundOff = 120, kResetControllers = 121,
              kAllNotesOff = 123;

size_t At(double seconds, double rate = kRate) { return static_cast<size_t>(seconds * rate); }

double Semitones(double measured, double expected) { return 12.0 * std::log2(measured / expected); }

double KeyFrequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

bool AllZero(const std::vector<float>& x, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (x[i] != 0.0f) return false;
  }
  return true;
}

TEST(Lv2Description, ControlsCarryTheMachinesRangesAndTexts) {
  Lv2Host host;
  const LilvPlugin* plugin = host.Plugin();
  const char* symbols[] = {"waveform", "strength", "lowpass", "shape", "attack", "decay", "release"};
  for (int p = 0; p < 7; ++p) {
    SCOPED_TRACE(symbols[p]);
    LilvNode* symbol = lilv_new_string(host.World(), symbols[p]);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
    lilv_node_free(symbol);
    ASSERT_NE(port, nullptr);
    LilvNode *def, *min, *max;
    lilv_port_get_range(plugin, port, &def, &min, &max);
    EXPECT_EQ(lilv_node_as_int(min), Parameter(p).minimum);
    EXPECT_EQ(lilv_node_as_int(max), Parameter(p).maximum);
    EXPECT_EQ(lilv_node_as_int(def), Parameter(p).defaultValue);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
  }
  // The attack's labels are the machine's texts, which do not depend on the rate.
  LilvNode* attack = lilv_new_string(host.World(), "attack");
  LilvScalePoints* points = lilv_port_get_scale_points(plugin, lilv_plugin_get_port_by_symbol(plugin, attack));
  lilv_node_free(attack);
  SynthMachine machine;
  TimingInfo timing{0, 0, 48000, 1};
  machine.timing = &timing;
  machine.Setup(nullptr);
  int labelled = 0;
  LILV_FOREACH(scale_points, i, points) {
    const LilvScalePoint* point = lilv_scale_points_get(points, i);
    const int value = lilv_node_as_int(lilv_scale_point_get_value(point));
    EXPECT_STREQ(lilv_node_as_string(lilv_scale_point_get_label(point)), machine.ValueText(kAttack, value));
    ++labelled;
  }
  lilv_scale_points_free(points);
  EXPECT_GE(labelled, 3);
  host.Render({}, 1);
  EXPECT_EQ(host.Latency(), kLatency);
}

// What hosts read to offer a file chooser: a writable parameter whose range is a path.
TEST(Lv2Description, TheScalaScaleAndKeyboardMapArePathParameters) {
  Lv2Host host;
  LilvWorld* world = host.World();
  LilvNode* writable = lilv_new_uri(world, "http://lv2plug.in/ns/ext/patch#writable");
  LilvNode* range = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#range");
  LilvNode* path = lilv_new_uri(world, "http://lv2plug.in/ns/ext/atom#Path");
  LilvNodes* parameters = lilv_plugin_get_value(host.Plugin(), writable);
  std::vector<std::string> found;
  LILV_FOREACH(nodes, i, parameters) {
    const LilvNode* parameter = lilv_nodes_get(parameters, i);
    EXPECT_TRUE(lilv_world_ask(world, parameter, range, path)) << lilv_node_as_uri(parameter);
    found.push_back(lilv_node_as_uri(parameter));
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"urn:zt:morvenda2#keyboard", "urn:zt:morvenda2#scala"}));
  lilv_nodes_free(parameters);
  lilv_node_free(path);
  lilv_node_free(range);
  lilv_node_free(writable);
}

TEST(Lv2Description, NamesTheMachinesAuthorAsHostsShowIt) {
  // Hosts title the window and list the plug-in by it; without one they show "Unknown".
  Lv2Host host;
  LilvNode* author = lilv_plugin_get_author_name(host.Plugin());
  ASSERT_NE(author, nullptr);
  EXPECT_STREQ(lilv_node_as_string(author), MachineDescription().author);
  lilv_node_free(author);
}

TEST(Lv2Playing, SilenceWithoutNotes) {
  Lv2Host host;
  const std::vector<float> out = host.Render({}, At(0.5));
  EXPECT_TRUE(AllZero(out, 0, out.size()));
}

TEST(Lv2Playing, KeysPlayAtTheirPitch) {
  for (int key : {36, 57, 69, 84, 96}) {
    SCOPED_TRACE(key);
    Lv2Host host;
    const double f = KeyFrequency(key);
    const std::vector<float> out = host.Render({NoteOn(0, key)}, At(0.5));
    EXPECT_NEAR(Semitones(Pitch(out, At(0.2), At(0.5), kRate, f / 1.3, f * 1.3), f), 0.0, 0.05);
  }
}

TEST(Lv2Playing, VelocitySetsTheSustainLevel) {
  auto level = [](int velocity) {
    Lv2Host host;
    const std::vector<float> out = host.Render({NoteOn(0, 57, velocity)}, At(0.6));
    return Rms(out, At(0.3), At(0.6));
  };
  const double ratio = level(127) / level(64);
  const double expected = std::pow(128.0 / MachineVelocity(64), 2.0);  // the level is (v/128)²
  EXPECT_NEAR(ratio / expected, 1.0, 0.02);
}

float Peak(const std::vector<float>& x, size_t begin, size_t end) {
  float peak = 0.0f;
  for (size_t i = begin; i < end; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

TEST(Lv2Playing, NoteOffReleasesToSilence) {
  struct Case {
    const char* name;
    HostEvent off;
  };
  const Case cases[] = {
      {"note-off", NoteOff(At(0.2), 60)},
      {"note-on of velocity 0", NoteOn(At(0.2), 60, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lv2Host host;
    // Velocity 64 holds a quarter of the attack's peak: a new attack would be heard above it.
    const std::vector<float> out = host.Render({NoteOn(0, 60, 64), c.off}, At(0.5));
    EXPECT_GT(Rms(out, At(0.1), At(0.2)), 0.005);
    EXPECT_LE(Peak(out, At(0.2), out.size()), Peak(out, At(0.1), At(0.2)));
    // The release ends within 20 ms; the DC blocker's tail takes about 0.1 s to fall below the
    // machine's silence threshold, and then the output is exactly 0.
    EXPECT_TRUE(AllZero(out, At(0.35), out.size()));
  }
}

TEST(Lv2Playing, SustainPedalHoldsTheNoteUntilItRises) {
  struct Case {
    int down;
    int up;
  };
  const Case cases[] = {{127, 0}, {64, 63}};  // 64 and above is down
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "down " << c.down << " up " << c.up);
    Lv2Host host;
    // The pedal's value again while the note is held, and again after its note-off, as hosts
    // resend controllers.
    const std::vector<float> out =
        host.Render({Controller(0, kSustainPedal, c.down), NoteOn(0, 60),
                     Controller(At(0.05), kSustainPedal, c.down), NoteOff(At(0.1), 60),
                     Controller(At(0.2), kSustainPedal, c.down), Controller(At(0.4), kSustainPedal, c.up)},
                    At(0.7));
    const double held = Rms(out, At(0.05), At(0.1));
    EXPECT_NEAR(Rms(out, At(0.3), At(0.4)) / held, 1.0, 0.05);
    EXPECT_TRUE(AllZero(out, At(0.55), out.size()));
  }
}

TEST(Lv2Playing, AllNotesOffAllSoundOffAndTransportStopSilence) {
  struct Case {
    const char* name;
    std::vector<HostEvent> stop;
  };
  const Case cases[] = {
      {"all notes off", {Controller(At(0.2), kAllNotesOff, 0)}},
      {"all sound off", {Controller(At(0.2), kAllSoundOff, 0)}},
      {"transport stop", {Transport(0, 1.0f), Transport(At(0.2), 0.0f)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lv2Host host;
    host.Set("release", 64);  // a short release: gone within 0.1 s
    std::vector<HostEvent> events = c.stop;
    events.push_back(NoteOn(0, 60));
    events.push_back(NoteOn(0, 64));
    const std::vector<float> out = host.Render(events, At(0.5));
    EXPECT_GT(Rms(out, At(0.1), At(0.2)), 0.01);
    EXPECT_TRUE(AllZero(out, At(0.35), out.size()));
  }
}

TEST(Lv2Playing, AllSoundOffCutsEvenALongRelease) {
  Lv2Host host;
  host.Set("release", 127);  // about 16 s to 30 %
  const std::vector<float> out =
      host.Render({NoteOn(0, 60), NoteOff(At(0.1), 60), Controller(At(0.2), kAllSoundOff, 0)}, At(0.5));
  EXPECT_GT(Rms(out, At(0.15), At(0.2)), 0.01);
  EXPECT_TRUE(AllZero(out, At(0.35), out.size()));
  // The release setting is back: the next note releases slowly again.
  const std::vector<float> next = host.Render({NoteOn(0, 60), NoteOff(At(0.1), 60)}, At(0.4));
  EXPECT_GT(Rms(next, At(0.3), At(0.4)), 0.01);
}

TEST(Lv2Playing, LegatoGlidesWithinTheGlideTime) {
  Lv2Host host;
  host.Set("legato", 1);
  host.Set("glide", 100);
  const std::vector<float> out = host.Render({NoteOn(0, 57), NoteOn(At(0.3), 69)}, At(0.7));
  EXPECT_NEAR(Semitones(Pitch(out, At(0.15), At(0.3), kRate, 170, 290), 220.0), 0.0, 0.05);
  // Half-way through the exponential glide the pitch is half-way in semitones.
  const size_t middle = At(0.35) + kLatency;
  EXPECT_NEAR(Semitones(Pitch(out, middle - 240, middle + 240, kRate, 220, 440), 220.0), 6.0, 0.3);
  EXPECT_NEAR(Semitones(Pitch(out, At(0.45), At(0.7), kRate, 340, 570), 440.0), 0.0, 0.05);
}

TEST(Lv2Playing, LegatoPedalPlaysAsTheLegatoControl) {
  Lv2Host withControl, withPedal;
  withControl.Set("legato", 1);
  const std::vector<HostEvent> notes = {NoteOn(100, 57), NoteOn(9000, 69), NoteOff(20000, 69)};
  std::vector<HostEvent> pedalled = notes;
  pedalled.push_back(Controller(0, kLegatoPedal, 127));
  EXPECT_EQ(FirstDifference(withControl.Render(notes, 30000), withPedal.Render(pedalled, 30000)), -1);
}

TEST(Lv2Playing, ReactivationStartsAfresh) {
  const std::vector<HostEvent> song = {NoteOn(0, 60), NoteOn(700, 67), NoteOff(5000, 60)};
  Lv2Host fresh, used;
  used.Set("waveform", 140);
  used.Render({NoteOn(0, 62), NoteOn(100, 65)}, 3000);  // cut off while sounding
  used.Set("waveform", 0);
  used.Render({}, 100);  // the old wave setting is still the machine's before activate()
  used.Reactivate();
  EXPECT_EQ(FirstDifference(used.Render(song, 12000), fresh.Render(song, 12000)), -1);
}

double PeakDb(const std::vector<float>& x) { return AmplitudeDb<double>(Peak(x, 0, x.size()), -HUGE_VAL); }

TEST(Lv2Output, GainScalesTheAmplitudeInDecibels) {
  const std::vector<HostEvent> note = {NoteOn(0, 57)};
  auto level = [&](float gain) {
    Lv2Host host;
    host.Set("gain", gain);
    host.Reactivate();  // from the first frame, without the ramp of a change
    const std::vector<float> out = host.Render(note, At(0.3));
    return AmplitudeDb<double>(Rms(out, At(0.1), At(0.3)), -HUGE_VAL);
  };
  const double unity = level(0.0f);
  for (float gain : {-20.0f, -6.0f, 6.0f, 12.0f}) {
    SCOPED_TRACE(gain);
    EXPECT_NEAR(level(gain) - unity, gain, 0.01);  // an amplitude factor: 20 log10, not 10
  }
}

TEST(Lv2Output, AGainChangeRampsOverOneRunAndThenHolds) {
  // At 0 dB the plug-in's samples are the machine's times 2^-15 exactly, so the host that keeps it
  // shows the machine's own samples; the other moves its gain for one run. The ramp adds a step
  // of (new − old) / frames per frame, in float, from the old factor.
  constexpr uint32_t kBlock = 64;
  constexpr float kNewDb = -6.0f;
  const std::vector<HostEvent> note = Sorted({NoteOn(0, 57)});
  Lv2Host kept, moved;
  for (Lv2Host* host : {&kept, &moved}) {
    host->Set("gain", 0.0f);
    host->Reactivate();
  }
  std::vector<float> machine(kBlock), out(kBlock);
  size_t keptNext = 0, movedNext = 0;
  int64_t start = 0;
  auto run = [&] {
    kept.RunBlock(note, keptNext, start, kBlock, machine.data());
    moved.RunBlock(note, movedNext, start, kBlock, out.data());
    start += kBlock;
    for (float& x : machine) x *= kMachineFullScale;
  };
  for (int block = 0; block < 20; ++block) run();  // the note's attack is under way
  ASSERT_GT(Peak(machine, 0, kBlock), 1000.0f);
  moved.Set("gain", kNewDb);
  const float from = 1.0f / kMachineFullScale;
  const float to = std::pow(10.0f, kNewDb / 20.0f) / kMachineFullScale;
  const float step = (to - from) / static_cast<float>(kBlock);
  for (const bool ramp : {true, false, false}) {
    run();
    float gain = from;
    for (uint32_t i = 0; i < kBlock; ++i) {
      gain = ramp ? gain + step : to;
      ASSERT_EQ(out[i], machine[i] * gain) << (ramp ? "ramp" : "after it") << ", frame " << i;
    }
  }
}

TEST(Lv2Output, ChordsKeepHeadroomAtTheDefaultGain) {
  // Struck together, so that their attacks peak together at full level; velocity sets only the
  // level they decay to. At velocity 127 they hold full level, and the beating of their partials
  // brings higher peaks over the first second (later ones add a few tenths of a dB: 8 s of a
  // four-note chord peak at -5.5 dBFS).
  const std::vector<int> chords[] = {
      {60, 64, 67},     {57, 60, 64},     {48, 52, 55},     {72, 76, 79},  // triads
      {60, 64, 67, 70}, {62, 65, 69, 72}, {55, 59, 62, 65},                // sevenths
      {48, 55, 60, 64}, {60, 64, 67, 72}, {36, 48, 55, 64}, {60, 61, 62, 63},
  };
  // Sawtooths of several phase sets, the square and pulses of several widths.
  for (int waveform : {0, 1, 64, 128, 129, 130, 160, 200, 254}) {
    Lv2Host host;  // the default gain, as the bundle describes it
    host.Set("waveform", static_cast<float>(waveform));
    for (const std::vector<int>& chord : chords) {
      for (int velocity : {100, 127}) {
        SCOPED_TRACE(testing::Message() << "waveform " << waveform << " chord from " << chord[0] << " of "
                                        << chord.size() << " velocity " << velocity);
        std::vector<HostEvent> notes;
        for (int key : chord) notes.push_back(NoteOn(0, key, velocity));
        host.Reactivate();
        EXPECT_LE(PeakDb(host.Render(notes, At(1.0))), -3.0);
      }
    }
  }
}

TEST(Lv2Timing, AnyBlockSizeGivesTheSameAudio) {
  const std::vector<HostEvent> events = {
      NoteOn(0, 60),        NoteOn(1001, 64, 90), Controller(2000, kSustainPedal, 127), NoteOff(3003, 60),
      NoteOn(4095, 67, 40), NoteOff(4096, 64),    Controller(9000, kSustainPedal, 0),   NoteOn(9001, 72),
      NoteOff(15000, 72),   NoteOff(15001, 67),
  };
  Lv2Host reference;
  const std::vector<float> expected = reference.Render(events, 20000, 256);
  for (uint32_t block : {1u, 17u, 4096u, 8192u}) {
    SCOPED_TRACE(block);
    Lv2Host host;
    EXPECT_EQ(FirstDifference(host.Render(events, 20000, block), expected), -1);
  }
}

TEST(Lv2Timing, EventsOnTheFirstAndLastFrameOfABlockStartThere) {
  constexpr uint32_t kBlock = 256;
  for (int64_t frame : {int64_t{2 * kBlock}, int64_t{3 * kBlock - 1}}) {
    SCOPED_TRACE(frame);
    Lv2Host host;
    const std::vector<float> out = host.Render({NoteOn(frame, 69)}, 4 * kBlock + 64, kBlock);
    const size_t onset = static_cast<size_t>(frame) + kLatency;
    EXPECT_TRUE(AllZero(out, 0, onset));
    EXPECT_FALSE(AllZero(out, onset, onset + 4));  // the machine's first samples after its trigger
  }
}

// A note-on and, gap frames later, one event of another kind. The machine ends a voice whose
// envelope is below its silence level at the end of a block, so a first call cut short by the
// follow-up would end a slow attack before it is heard.
enum class FollowUp { kSecondNote, kUnplayedNoteOff, kSustainDown, kLegatoPedal, kResetControllers, kControl };

struct FollowedNote {
  FollowUp kind;
  int64_t noteFrame;
  int64_t gap;
  uint32_t block;
};

constexpr int kFirstKey = 69;          // 440 Hz
constexpr int kSecondKey = 93;         // two octaves up: none of its partials lies near 440 Hz
constexpr int64_t kHeard = 160;        // frames compared after the onset
constexpr int64_t kToneStart = 96;     // past both onsets, however late the second comes
constexpr int64_t kToneFrames = 1024;  // the tone measure's window

int64_t FollowUpFrames(FollowUp kind) {
  return kLatency + (kind == FollowUp::kSecondNote ? kToneStart + kToneFrames : kHeard);
}

// The release control moves between runs (the plug-in reads it as a tick of its own); it does
// nothing to a held note.
std::vector<float> PlayFollowed(Lv2Host& host, const FollowedNote& c) {
  const int64_t at = c.noteFrame + c.gap;
  std::vector<HostEvent> events = {NoteOn(c.noteFrame, kFirstKey)};
  switch (c.kind) {
    case FollowUp::kSecondNote: events.push_back(NoteOn(at, kSecondKey)); break;
    case FollowUp::kUnplayedNoteOff: events.push_back(NoteOff(at, kFirstKey - 12)); break;
    case FollowUp::kSustainDown: events.push_back(Controller(at, kSustainPedal, 127)); break;
    case FollowUp::kLegatoPedal: events.push_back(Controller(at, kLegatoPedal, 127)); break;
    case FollowUp::kResetControllers: events.push_back(Controller(at, kResetControllers, 0)); break;
    case FollowUp::kControl: break;
  }
  const float release = static_cast<float>(Parameter(kRelease).defaultValue);
  host.Set("release", release);
  host.Reactivate();
  const std::vector<HostEvent> sorted = Sorted(events);
  const int64_t frames = c.noteFrame + FollowUpFrames(c.kind);
  std::vector<float> out(static_cast<size_t>(frames));
  size_t next = 0;
  for (int64_t start = 0; start < frames; start += c.block) {
    if (c.kind == FollowUp::kControl && start == at) host.Set("release", release + 20.0f);
    const uint32_t size = static_cast<uint32_t>(std::min<int64_t>(c.block, frames - start));
    host.RunBlock(sorted, next, start, size, out.data() + start);
  }
  return std::vector<float>(out.begin() + c.noteFrame + kLatency, out.end());  // from the onset
}

TEST(Lv2Timing, ANoteSoundsAsAloneWhateverFollowsWithinItsFirstBlock) {
  // Slow attacks densely: they are the ones a short first block ends.
  const int attacks[] = {0,   1,   8,   16,  32,  48,  64,  80,  96,  100, 104,
                         108, 112, 114, 116, 118, 120, 122, 124, 126, 127, 128};
  const FollowUp kinds[] = {FollowUp::kSecondNote,  FollowUp::kUnplayedNoteOff,  FollowUp::kSustainDown,
                            FollowUp::kLegatoPedal, FollowUp::kResetControllers, FollowUp::kControl};
  for (double rate : {44100.0, 48000.0}) {
    Lv2Host host(rate);
    for (int attack : attacks) {
      host.Set("attack", static_cast<float>(attack));
      // The note alone; the output does not depend on the frame or the block size.
      const std::vector<float> alone =
          PlayFollowed(host, {FollowUp::kSecondNote, 64, kToneStart + kToneFrames, 64});
      const double level = ToneLevel(alone, kToneStart, kToneStart + kToneFrames, rate, KeyFrequency(kFirstKey));
      for (uint32_t block : {1u, 7u, 64u, 512u}) {
        // The follow-up starts a run, so that a control change can come with it.
        const int64_t followUp = (96 + block - 1) / block * block;
        for (FollowUp kind : kinds) {
          for (int64_t gap = 0; gap < kLatency; ++gap) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " attack " << attack << " block " << block
                                            << " follow-up " << static_cast<int>(kind) << " gap " << gap);
            const std::vector<float> out = PlayFollowed(host, {kind, followUp - gap, gap, block});
            if (kind == FollowUp::kSecondNote) {
              const double with =
                  ToneLevel(out, kToneStart, kToneStart + kToneFrames, rate, KeyFrequency(kFirstKey));
              // The second note's own attack and decay leave up to 0.25 dB of it at 440 Hz; a lost
              // first note leaves only that.
              ASSERT_NEAR(AmplitudeDb<double>(with / level, -HUGE_VAL), 0.0, 0.5);
            } else {
              ASSERT_EQ(FirstDifference(out, std::vector<float>(alone.begin(), alone.begin() + kHeard)), -1);
            }
          }
        }
      }
    }
  }
}

TEST(Lv2Timing, EventsWithinANotesFirstBlockWaitForItsEnd) {
  // Note-ons of separate keys at these frames, with the other events in every render; each note
  // starts on the frame given (before the latency), where its render first differs from the one
  // without it.
  struct Case {
    std::vector<int64_t> notes;
    std::vector<int64_t> starts;
    std::vector<HostEvent> others;
  };
  constexpr int64_t kNote = 320;
  const int keys[] = {60, 64, 67, 72};
  std::vector<Case> cases;
  for (int64_t gap = 0; gap <= 40; ++gap) {
    const int64_t late = gap == 0 || gap >= kLatency ? 0 : kLatency - gap;  // at most 31 frames
    cases.push_back({{kNote, kNote + gap}, {kNote, kNote + gap + late}, {}});
  }
  // Notes closer together than a block, on voices of their own: those within the first note's
  // block start together at its end, however many there are.
  cases.push_back({{kNote, kNote + 1, kNote + 2, kNote + 3}, {kNote, kNote + 32, kNote + 32, kNote + 32}, {}});
  cases.push_back({{kNote, kNote + 5, kNote + 40}, {kNote, kNote + 32, kNote + 64}, {}});
  // A second note released within the first note's block still gets its own.
  cases.push_back({{kNote, kNote + 3}, {kNote, kNote + 32}, {NoteOff(kNote + 10, keys[1])}});
  Lv2Host host;
  host.Set("attack", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "second note " << c.notes[1] - kNote);
    std::vector<HostEvent> events = c.others;
    host.Reactivate();
    std::vector<float> before = host.Render(events, kNote + 512);
    for (size_t k = 0; k < c.notes.size(); ++k) {
      events.push_back(NoteOn(c.notes[k], keys[k]));
      host.Reactivate();
      const std::vector<float> with = host.Render(events, kNote + 512);
      // The machine's first sample of a note is 0 (its attack starts there); the next one sounds.
      EXPECT_EQ(FirstDifference(with, before), c.starts[k] + kLatency + 1) << "note " << k;
      before = with;
    }
  }
}

TEST(Lv2Timing, EveryRatePlaysInTune) {
  for (double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    Lv2Host host(rate);
    const std::vector<float> out = host.Render({NoteOn(0, 69), NoteOff(At(0.4, rate), 69)}, At(0.6, rate));
    EXPECT_NEAR(Semitones(Pitch(out, At(0.1, rate), At(0.4, rate), rate, 340, 570), 440.0), 0.0, 0.05);
    float peak = 0.0f;
    for (float x : out) {
      ASSERT_TRUE(std::isfinite(x));
      peak = std::max(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 1.0f);
    EXPECT_TRUE(AllZero(out, At(0.55, rate), out.size()));
  }
}

// The plug-in against the machine library driven directly by a tracker host, for the same calls:
// one tick per note at the same frames on the machine's 32-frame grid, BendTime 128 with a tick as
// long as the glide, the machine's output at 1/32768, kLatency frames later.
struct MachineNote {
  int64_t frame;
  int track;
  uint8_t note;      // 0: none
  uint8_t velocity;  // 255: none
  uint8_t bend;      // 0: none
};

std::vector<float> MachineOutput(const std::vector<MachineNote>& notes, int64_t frames, int32_t tickFrames) {
  HostedMachine machine(static_cast<int32_t>(kRate), tickFrames, 16);
  for (int p = 0; p < 7; ++p) machine.SetGlobal(p, static_cast<uint8_t>(Parameter(p).defaultValue));
  machine.Tick();
  std::vector<float> out(static_cast<size_t>(kLatency), 0.0f);
  int64_t done = 0;
  for (const MachineNote& n : notes) {
    machine.RenderInto(out, static_cast<int>(n.frame - done), kMachineBlock);
    done = n.frame;
    machine.SetTrack(n.track, 0, n.note);
    machine.SetTrack(n.track, 1, n.velocity);
    machine.SetTrack(n.track, 3, n.bend);
    if (n.bend != 0) machine.SetTrack(n.track, 4, 128);
    machine.Tick();
  }
  machine.RenderInto(out, static_cast<int>(frames - kLatency - done), kMachineBlock);
  for (float& x : out) x /= kMachineFullScale;
  return out;
}

TEST(Lv2Machine, PlaysWhatTheMachinePlaysForTheSameCalls) {
  constexpr int64_t kFrames = 24000;
  constexpr uint8_t kOff = 255, kNone = 255;
  const uint8_t c = NoteByte(60), e = NoteByte(64), g = NoteByte(67), a = NoteByte(69);
  struct Case {
    const char* name;
    int polyphony;
    int legato;
    std::vector<HostEvent> events;
    std::vector<MachineNote> machine;
  };
  const Case cases[] = {
      {"chord, then a stolen voice",
       2,
       0,
       {NoteOn(0, 60), NoteOn(3200, 64, 64), NoteOn(6400, 67, 100), NoteOff(12800, 67), NoteOff(12800, 64)},
       {{0, 0, c, 128, 0},
        {3200, 1, e, MachineVelocity(64), 0},
        {6400, 0, g, MachineVelocity(100), 0},
        {12800, 0, kOff, kNone, 0},
        {12800, 1, kOff, kNone, 0}}},
      {"the voice released longest ago",
       2,
       0,
       {NoteOn(0, 60), NoteOn(320, 64), NoteOff(640, 64), NoteOff(960, 60), NoteOn(1280, 67), NoteOff(8000, 67)},
       {{0, 0, c, 128, 0},
        {320, 1, e, 128, 0},
        {640, 1, kOff, kNone, 0},
        {960, 0, kOff, kNone, 0},
        {1280, 1, g, 128, 0},
        {8000, 1, kOff, kNone, 0}}},
      {"legato glide",
       4,
       1,
       {NoteOn(0, 57), NoteOn(9600, 69), NoteOff(19200, 69)},
       {{0, 0, NoteByte(57), 128, 0}, {9600, 0, 0, kNone, a}, {19200, 0, kOff, kNone, 0}}},
      // A voice holds one pending event: a note and a glide on one frame become one event.
      {"legato chord on one frame",
       4,
       1,
       {NoteOn(320, 57), NoteOn(320, 69), NoteOff(9600, 69)},
       {{320, 0, NoteByte(57), 128, a}, {9600, 0, kOff, kNone, 0}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Lv2Host host;
    host.Set("polyphony", static_cast<float>(k.polyphony));
    host.Set("legato", static_cast<float>(k.legato));
    host.Set("glide", 100);
    host.Set("gain", 0);  // the machine's ±32768 as ±1, from the start: no ramp
    host.Reactivate();
    const std::vector<float> plugin = host.Render(k.events, kFrames, 512);
    const std::vector<float> machine = MachineOutput(k.machine, kFrames, static_cast<int32_t>(kRate / 10));
    EXPECT_EQ(FirstDifference(plugin, machine), -1);
  }
}

}  // namespace
