// The plug-in's reports to its window on the notify port, as a host receives them: the notes the
// voices play and the output's peak, at most 30 times a second of audio at any rate and block
// size; the tuning files' names when they change and when asked; and a buffer too small for a
// report gets none, with nothing written past its end. The reports are read here with the LV2
// headers' own object functions, not with the window's reader.
#include <gtest/gtest.h>
#include <lv2/atom/util.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/lv2_host.h"

namespace {

const std::string kEqual =
    "Equal\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n";

struct Report {
  bool meter = false;  // else the names
  float peak = 0.0f;
  std::vector<int> keys;
  int held = 0;
  std::string scale, keyboard;
};

std::string Text(const LV2_Atom* atom) {
  return atom != nullptr ? std::string(static_cast<const char*>(LV2_ATOM_BODY_CONST(atom))) : "(none)";
}

// The events of the notify port after the last run, each one of the two objects.
std::vector<Report> Reports(Lv2Host& host) {
  const LV2_URID meter = host.Urid("urn:zt:morvenda2#Meter");
  const LV2_URID files = host.Urid("urn:zt:morvenda2#TuningFiles");
  std::vector<Report> reports;
  const LV2_Atom_Sequence* sequence = host.Notified();
  if (sequence->atom.type != host.Urid(LV2_ATOM__Sequence)) {
    ADD_FAILURE() << "no sequence on the notify port";
    return reports;
  }
  LV2_ATOM_SEQUENCE_FOREACH(sequence, ev) {
    EXPECT_EQ(ev->time.frames, 0);
    EXPECT_EQ(ev->body.type, host.Urid(LV2_ATOM__Object));
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
    Report r;
    if (object->body.otype == meter) {
      const LV2_Atom *peak = nullptr, *keys = nullptr, *held = nullptr;
      lv2_atom_object_get(object, host.Urid("urn:zt:morvenda2#peak"), &peak,
                          host.Urid("urn:zt:morvenda2#voiceKeys"), &keys, host.Urid("urn:zt:morvenda2#heldVoices"),
                          &held, 0);
      EXPECT_TRUE(peak != nullptr && keys != nullptr && held != nullptr);
      if (peak == nullptr || keys == nullptr || held == nullptr) continue;
      EXPECT_EQ(peak->type, host.Urid(LV2_ATOM__Float));
      EXPECT_EQ(keys->type, host.Urid(LV2_ATOM__Vector));
      r.meter = true;
      r.peak = reinterpret_cast<const LV2_Atom_Float*>(peak)->body;
      const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(keys);
      EXPECT_EQ(vector->body.child_type, host.Urid(LV2_ATOM__Int));
      const auto* key = reinterpret_cast<const int32_t*>(vector + 1);
      r.keys.assign(key, key + (keys->size - sizeof(LV2_Atom_Vector_Body)) / sizeof(int32_t));
      r.held = reinterpret_cast<const LV2_Atom_Int*>(held)->body;
    } else if (object->body.otype == files) {
      const LV2_Atom *scale = nullptr, *keyboard = nullptr;
      lv2_atom_object_get(object, host.Urid("urn:zt:morvenda2#scalaName"), &scale,
                          host.Urid("urn:zt:morvenda2#keyboardName"), &keyboard, 0);
      r.scale = Text(scale);
      r.keyboard = Text(keyboard);
    } else {
      ADD_FAILURE() << "an object of another type";
      continue;
    }
    reports.push_back(r);
  }
  return reports;
}

struct Played {
  std::vector<Report> meters, names;
  std::vector<int64_t> meterFrames;  // the first frame of each meter report's run
};

// Runs frames in blocks, with the worker between them, and gathers every run's reports.
Played Play(Lv2Host& host, const std::vector<HostEvent>& events, int64_t frames, uint32_t block = 256) {
  const std::vector<HostEvent> sorted = Sorted(events);
  std::vector<float> out(block);
  Played played;
  size_t next = 0;
  for (int64_t start = 0; start < frames; start += block) {
    const uint32_t size = static_cast<uint32_t>(std::min<int64_t>(block, frames - start));
    host.RunBlock(sorted, next, start, size, out.data());
    for (const Report& r : Reports(host)) {
      (r.meter ? played.meters : played.names).push_back(r);
      if (r.meter) played.meterFrames.push_back(start);
    }
    host.DoWork();
    host.DeliverResponses();
  }
  return played;
}

// The voices that play key, and which of them hold it.
int Voices(const Report& r, int key, bool held) {
  int n = 0;
  for (size_t v = 0; v < r.keys.size(); ++v) {
    n += r.keys[v] == key && (!held || (r.held >> v & 1) != 0);
  }
  return n;
}

bool AllFree(const Report& r) {
  return r.held == 0 && std::all_of(r.keys.begin(), r.keys.end(), [](int k) { return k == -1; });
}

}  // namespace

TEST(Lv2Notify, SilenceShowsNoNotesAndNoLevel) {
  Lv2Host host(48000.0);
  const Played played = Play(host, {}, 48000);
  ASSERT_FALSE(played.meters.empty());
  for (const Report& r : played.meters) {
    EXPECT_EQ(r.keys.size(), 16u);
    EXPECT_TRUE(AllFree(r));
    EXPECT_EQ(r.peak, 0.0f);
  }
}

TEST(Lv2Notify, AHeldNoteShowsItsKeyAndLevelThenItsReleaseThenNothing) {
  Lv2Host host(48000.0);
  host.Set("release", 0.0f);
  const int64_t second = 48000;
  const Played held = Play(host, {NoteOn(0, 60, 100), NoteOn(0, 64, 100)}, second / 2);
  ASSERT_FALSE(held.meters.empty());
  const Report& last = held.meters.back();
  EXPECT_EQ(Voices(last, 60, true), 1);
  EXPECT_EQ(Voices(last, 64, true), 1);
  EXPECT_EQ(Voices(last, 62, false), 0);
  EXPECT_GT(last.peak, 0.05f);  // two notes at the default gain of -12 dB
  EXPECT_LE(last.peak, 1.0f);

  const Played released = Play(host, {NoteOff(0, 60)}, second / 30 + 256);
  ASSERT_FALSE(released.meters.empty());
  EXPECT_EQ(Voices(released.meters.back(), 60, true), 0);
  EXPECT_EQ(Voices(released.meters.back(), 64, true), 1);

  const Played silent = Play(host, {NoteOff(0, 64)}, 2 * second);
  ASSERT_FALSE(silent.meters.empty());
  EXPECT_TRUE(AllFree(silent.meters.back()));
  EXPECT_LT(silent.meters.back().peak, 1e-4f);
}

TEST(Lv2Notify, ReportsAtMostThirtyTimesASecondOfAudio) {
  struct RateCase {
    double rate;
    uint32_t block;
  };
  const RateCase cases[] = {{44100.0, 1}, {44100.0, 17}, {44100.0, 256}, {44100.0, 4096},
                            {96000.0, 1}, {96000.0, 64}, {96000.0, 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
    Lv2Host host(c.rate);
    const int64_t frames = static_cast<int64_t>(c.rate) * 2;
    const Played played = Play(host, {NoteOn(0, 69)}, frames, c.block);
    const double perSecond = played.meters.size() / 2.0;
    EXPECT_LE(perSecond, 30.0);
    // As often as the blocks allow: a report at the first block that completes a thirtieth.
    const double blocksPerReport = std::ceil(c.rate / 30.0 / c.block);
    EXPECT_GE(perSecond, std::floor(c.rate / c.block / blocksPerReport / 2.0) - 1.0);
    for (size_t i = 1; i < played.meterFrames.size(); ++i) {
      EXPECT_GE(played.meterFrames[i] - played.meterFrames[i - 1], c.rate / 30.0) << "report " << i;
    }
  }
}

TEST(Lv2Notify, ABufferTooSmallForAReportGetsNoneAndNothingPastItsEnd) {
  struct BufferCase {
    uint32_t capacity;
    bool sequence;  // a sequence's header fits
    bool names;     // the names' report fits too (with both names empty)
  };
  // The names' report: 16 bytes of event header, 16 of object header, two empty strings of 24.
  const BufferCase cases[] = {{8, false, false}, {16, true, false}, {64, true, false}, {96, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
    Lv2Host host(48000.0);
    host.SetNotifyCapacity(c.capacity);
    std::vector<float> out(2048);
    const std::vector<HostEvent> none;
    size_t next = 0;
    host.RunBlock(none, next, 0, 2048, out.data());  // a meter report is due
    const LV2_Atom* atom = &host.Notified()->atom;
    if (!c.sequence) {
      EXPECT_EQ(atom->type, 0u);  // as the host left it
      EXPECT_EQ(atom->size, c.capacity);
      continue;
    }
    ASSERT_EQ(atom->type, host.Urid(LV2_ATOM__Sequence));
    EXPECT_LE(sizeof(LV2_Atom) + atom->size, c.capacity);
    const std::vector<Report> reports = Reports(host);
    ASSERT_EQ(reports.size(), c.names ? 1u : 0u);
    if (c.names) {
      EXPECT_FALSE(reports[0].meter);
    }
  }
  Lv2Host host(48000.0);
  host.SetNotifyCapacity(0);  // not connected: run() goes on as before
  std::vector<float> out(2048);
  size_t next = 0;
  host.RunBlock(Sorted({NoteOn(0, 60)}), next, 0, 2048, out.data());
  EXPECT_GT(Rms(out, 0, out.size()), 0.01);
}

TEST(Lv2Notify, NamesTheTuningFilesWhenTheyChangeAndWhenAsked) {
  const std::string scale = WriteTemporaryFile("names.scl", kEqual);
  const std::string map = WriteTemporaryFile("names.kbm", "0\n0\n127\n60\n69\n440.0\n0\n");
  // A Latin-1 name, and one longer than a report holds.
  const std::string latin = WriteTemporaryFile("caf\xe9.scl", kEqual);
  const std::string longName = WriteTemporaryFile((std::string(200, 'x') + ".scl").c_str(), kEqual);
  const std::string pid = std::to_string(::getpid()) + "-";
  Lv2Host host(48000.0);
  const Played first = Play(host, {}, 1024);
  ASSERT_EQ(first.names.size(), 1u);  // once at the start
  EXPECT_EQ(first.names[0].scale, "");
  EXPECT_EQ(first.names[0].keyboard, "");

  const Played loaded = Play(host, {LoadScala(0, scale)}, 1024);
  ASSERT_EQ(loaded.names.size(), 1u);
  EXPECT_EQ(loaded.names[0].scale, pid + "names.scl");
  EXPECT_EQ(loaded.names[0].keyboard, "");
  const Played both = Play(host, {LoadKeyboard(0, map)}, 1024);
  ASSERT_EQ(both.names.size(), 1u);
  EXPECT_EQ(both.names[0].scale, pid + "names.scl");
  EXPECT_EQ(both.names[0].keyboard, pid + "names.kbm");

  EXPECT_TRUE(Play(host, {}, 4096).names.empty());  // unchanged: not sent again
  const Played asked = Play(host, {AskProperties(0)}, 1024);
  ASSERT_EQ(asked.names.size(), 1u);
  EXPECT_EQ(asked.names[0].keyboard, pid + "names.kbm");

  const Played latin1 = Play(host, {LoadScala(0, latin)}, 1024);
  ASSERT_EQ(latin1.names.size(), 1u);
  EXPECT_EQ(latin1.names[0].scale, pid + "caf\\xe9.scl");  // as the session keeps it
  const Played cut = Play(host, {LoadScala(0, longName)}, 1024);
  ASSERT_EQ(cut.names.size(), 1u);
  EXPECT_EQ(cut.names[0].scale, (pid + std::string(200, 'x')).substr(0, 127));

  // A tuning port moved: the files no longer make the tuning.
  host.Set("tune_d", 10.0f);
  const Played ports = Play(host, {}, 1024);
  ASSERT_EQ(ports.names.size(), 1u);
  EXPECT_EQ(ports.names[0].scale, "");
  EXPECT_EQ(ports.names[0].keyboard, "");
}

TEST(Lv2Notify, ARestoredSessionNamesItsFiles) {
  const std::string scale = WriteTemporaryFile("session.scl", kEqual);
  std::string saved;
  {
    Lv2Host host(48000.0);
    Play(host, {LoadScala(0, scale)}, 1024);
    saved = host.SaveState();
  }
  Lv2Host host(48000.0);
  host.RestoreState(saved);
  const Played restored = Play(host, {}, 1024);
  ASSERT_EQ(restored.names.size(), 1u);
  EXPECT_EQ(restored.names[0].scale, std::to_string(::getpid()) + "-session.scl");
}
