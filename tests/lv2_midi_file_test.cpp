// One MIDI player for both front ends: the same events played by the LV2 plug-in (through lilv)
// and written into a Standard MIDI File that `tickhost render` plays give the same samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "hostkit/tuning_message.h"
#include "tests/lv2_host.h"
#include "tests/midi_bytes.h"
#include "tests/tickhost_cli.h"

namespace {

constexpr int kRate = 48000;
constexpr int kLatency = 32;        // the plug-in's look-ahead
constexpr int kFramesPerTick = 48;  // SMPTE 25 frames per second, 40 ticks per frame: 1 ms
constexpr uint16_t kMillisecondTicks = 0xE728;
constexpr int kLeadIn = 100;          // ms of silence first, while the plug-in's gain settles
constexpr double kTailSeconds = 3.0;  // tickhost's tail; the LV2 host plays it out as long

struct Message {
  uint32_t ms;
  std::vector<uint8_t> bytes;
};

struct Setting {
  const char* option;  // tickhost's, with its value
  const char* port;    // the plug-in's control
  float value;
};

struct Performance {
  const char* name;
  std::vector<Message> messages;  // in time order
  uint32_t endMs;                 // the end of track: the transport stops here
  std::vector<Setting> settings = {};
};

void PrintTo(const Performance& p, std::ostream* os) { *os << p.name; }

Message On(uint32_t ms, int key, int velocity = 100, int channel = 0) {
  return {ms, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}};
}
Message Off(uint32_t ms, int key) { return {ms, {0x80, static_cast<uint8_t>(key), 0}}; }
Message Cc(uint32_t ms, int controller, int value) {
  return {ms, {0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value)}};
}
Message Bend(uint32_t ms, int amount) {
  return {ms, {0xE0, static_cast<uint8_t>(amount & 0x7F), static_cast<uint8_t>(amount >> 7)}};
}

// A scale/octave tuning message to every channel: E up by tenths of a cent, B down as much.
Message Tuning(uint32_t ms, int tenths, bool twoBytes) {
  TuningOffsets offsets{};
  offsets.tenths[4] = static_cast<int16_t>(tenths);
  offsets.tenths[11] = static_cast<int16_t>(-tenths);
  uint8_t m[kTuningMessage2Size];
  const uint32_t size = WriteTuningMessage(offsets, twoBytes, !twoBytes, m);
  return {ms, std::vector<uint8_t>(m, m + size)};
}

std::vector<Performance> Performances() {
  std::vector<Performance> cases = {
      {"chord_overlaps_and_velocity_zero",
       {On(0, 48),
        On(3, 52, 80),
        On(3, 55, 60, 3),
        On(200, 48, 127),
        {250, {0x90, 52, 0}},
        Off(400, 48),
        Off(401, 55)},
       600},
      {"pedals",
       {On(0, 60), Cc(10, 64, 127), Off(50, 60), On(60, 64), Cc(300, 64, 0), Cc(310, 65, 127), On(320, 67),
        On(330, 71), Off(500, 71), Off(520, 67), Cc(530, 121, 0), Cc(540, 123, 0)},
       700},
      {"sound_controllers",
       {Cc(0, 73, 40), Cc(0, 75, 90), On(1, 45), Cc(100, 74, 30), Cc(150, 1, 100), Cc(200, 70, 17),
        Cc(250, 71, 64), Cc(260, 72, 110), Off(300, 45), On(310, 57), Off(450, 57)},
       600},
      {"pitch_bend_and_its_range",
       {On(0, 57), Bend(2, 16383), Bend(100, 0), On(150, 60), Cc(200, 101, 0), Cc(200, 100, 0), Cc(200, 6, 12),
        Bend(210, 12000), Off(300, 57), Bend(320, 8192), Off(400, 60)},
       500},
  };
  cases.push_back({"tuning_messages",
                   {On(0, 52), Tuning(50, 250, false), On(100, 59), Bend(120, 12000), Tuning(200, -377, true),
                    On(210, 64), Off(300, 52), Off(320, 59), Off(330, 64)},
                   500});
  // Registered parameters 0/1 and 0/2: fine and coarse tuning, entered and stepped, beside the
  // wheel and the bend range; reset all controllers ends the selection.
  cases.push_back(
      {"channel_tuning",
       {On(0, 57),       Cc(20, 101, 0),  Cc(20, 100, 1),   Cc(20, 6, 80),   Cc(20, 38, 33), On(60, 60),
        Cc(100, 100, 2), Cc(100, 6, 76),  Bend(120, 3000),  Cc(150, 96, 0),  Cc(160, 97, 0), Cc(170, 97, 0),
        Cc(200, 100, 0), Cc(200, 6, 5),   Bend(210, 16000), Cc(250, 121, 0), Cc(250, 6, 40), Off(300, 57),
        On(310, 50),     Cc(320, 101, 0), Cc(320, 100, 2),  Cc(320, 6, 64),  Off(400, 60),   Off(420, 50)},
       500});
  // The end of track stops the transport: the notes still held release there, then the tail.
  cases.push_back({"held_at_the_end", {On(0, 50), On(100, 62, 70)}, 301});
  Performance many{"more_notes_than_voices", {}, 800};
  for (int k = 0; k < 20; ++k) many.messages.push_back(On(static_cast<uint32_t>(k * 7), 40 + k, 30 + 4 * k));
  for (int k = 0; k < 20; ++k) many.messages.push_back(Off(static_cast<uint32_t>(400 + k), 40 + k));
  cases.push_back(many);
  cases.push_back({"two_voices_legato_and_sound_settings",
                   {On(0, 48), On(50, 55), On(120, 60), Off(200, 55), On(260, 67), Off(300, 48), Off(400, 60),
                    Off(420, 67), On(450, 52), Off(520, 52)},
                   700,
                   {{"--polyphony 2", "polyphony", 2},
                    {"--legato", "legato", 1},
                    {"--glide 37", "glide", 37},
                    {"--set Decay=50", "decay", 0x50},
                    {"--set Waveform=82", "waveform", 0x82},
                    {"--set Shape=10", "shape", 0x10}}});
  return cases;
}

Bytes FileOf(const Performance& p) {
  Bytes events;
  uint32_t last = 0;
  for (const Message& m : p.messages) {
    const Bytes e = Quantity(kLeadIn + m.ms - last);
    events.insert(events.end(), e.begin(), e.end());
    if (m.bytes[0] == 0xF0) {  // in a file, system exclusive is F0, its length, then the rest
      const Bytes length = Quantity(static_cast<uint32_t>(m.bytes.size() - 1));
      events.push_back(0xF0);
      events.insert(events.end(), length.begin(), length.end());
      events.insert(events.end(), m.bytes.begin() + 1, m.bytes.end());
      last = kLeadIn + m.ms;
      continue;
    }
    events.insert(events.end(), m.bytes.begin(), m.bytes.end());
    last = kLeadIn + m.ms;
  }
  const Bytes end = EndOfTrack(kLeadIn + p.endMs - last);
  events.insert(events.end(), end.begin(), end.end());
  Bytes track{'M', 'T', 'r', 'k'};
  Append(track, static_cast<uint32_t>(events.size()), 4);
  track.insert(track.end(), events.begin(), events.end());
  return MidiBytes(0, kMillisecondTicks, {track});
}

std::vector<HostEvent> HostEventsOf(const Performance& p) {
  std::vector<HostEvent> events = {Transport(0, 1.0f)};
  for (const Message& m : p.messages) events.push_back({(kLeadIn + m.ms) * int64_t{kFramesPerTick}, m.bytes});
  events.push_back(Transport((kLeadIn + p.endMs) * int64_t{kFramesPerTick}, 0.0f));
  return events;
}

std::string Options(const Performance& p) {
  std::string options;
  for (const Setting& setting : p.settings) options += std::string(" ") + setting.option;
  return options;
}

class Lv2AndTickhost : public TickhostCli, public testing::WithParamInterface<Performance> {};

TEST_P(Lv2AndTickhost, PlayTheSameEventsAsTheSameSamples) {
  const Performance& p = GetParam();
  WriteFile(Path("take.mid"), AsText(FileOf(p)));
  const Outcome run =
      Run("render take.mid -q --gain 0 " + Options(p) + " -r " + std::to_string(kRate) + " --tail " +
          std::to_string(kTailSeconds) + " -o take.wav --machine " + Quoted(MORVENDA_MACHINE_PATH));
  ASSERT_EQ(run.code, 0) << run.err;
  SF_INFO info;
  const std::vector<float> file = ReadSamples(Path("take.wav"), &info);
  ASSERT_GT(file.size(), static_cast<size_t>((kLeadIn + p.endMs) * kFramesPerTick));

  for (uint32_t block : {64u, 1000u}) {
    SCOPED_TRACE(block);
    Lv2Host host(kRate);
    host.Set("gain", 0.0f);
    for (const Setting& setting : p.settings) host.Set(setting.port, setting.value);
    const std::vector<float> live = host.Render(Sorted(HostEventsOf(p)), kLatency + file.size() + kRate, block);
    size_t differ = 0, first = file.size();
    for (size_t i = 0; i < file.size(); ++i) {
      if (live[kLatency + i] != file[i]) {
        ++differ;
        first = std::min(first, i);
      }
    }
    EXPECT_EQ(differ, 0u) << "first at sample " << first;
    // What tickhost leaves out after its tail, the plug-in plays as silence.
    float after = 0.0f;
    for (size_t i = kLatency + file.size(); i < live.size(); ++i) after = std::max(after, std::abs(live[i]));
    EXPECT_LT(after, 1e-4f);
  }
}

INSTANTIATE_TEST_SUITE_P(Performances, Lv2AndTickhost, testing::ValuesIn(Performances()),
                         [](const testing::TestParamInfo<Performance>& info) { return info.param.name; });

}  // namespace
