// The sound controllers in the LV2 plug-in: each moves one of the machine's seven parameters as
// its control port would, 0..127 spread over the parameter's range, until the host next changes
// that port.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/constants.h"
#include "machine/description.h"
#include "tests/lv2_host.h"

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr int64_t kFrames = 19200;
constexpr int64_t kNoteFrame = 600;

struct SoundController {
  int controller;
  const char* port;
  int parameter;
};

// The controller table of docs/midi.md.
constexpr SoundController kTable[] = {
    {70, "waveform", kWaveform}, {71, "strength", kStrength}, {72, "release", kRelease}, {73, "attack", kAttack},
    {74, "lowpass", kLowpass},   {75, "decay", kDecay},       {1, "shape", kShape},
};

int Mapped(int parameter, int value) {
  const ParameterInfo& p = Parameter(parameter);
  return p.minimum + (value * (p.maximum - p.minimum) + 63) / 127;
}

struct PortChange {
  int64_t frame;  // at the start of the block holding it
  const char* port;
  float value;
};

// Renders with the ports set before the first block and changed at the blocks of changes.
std::vector<float> Play(const std::vector<HostEvent>& events, const std::vector<PortChange>& ports) {
  Lv2Host host(kRate);
  host.Set("gain", 0.0f);
  const std::vector<HostEvent> sorted = Sorted(events);
  std::vector<float> out(kFrames);
  size_t next = 0;
  for (int64_t start = 0; start < kFrames; start += kBlock) {
    for (const PortChange& change : ports) {
      if (change.frame >= start && change.frame < start + kBlock) host.Set(change.port, change.value);
    }
    host.RunBlock(sorted, next, start, kBlock, out.data() + start);
  }
  return out;
}

TEST(Lv2Controllers, MoveTheirParameterAsItsPortWould) {
  // A note released half way, so that Release is heard too.
  const std::vector<HostEvent> note = {NoteOn(kNoteFrame, 57), NoteOff(kFrames / 2, 57)};
  for (const SoundController& c : kTable) {
    for (int value : {0, 64, 127}) {
      SCOPED_TRACE(std::string(c.port) + " " + std::to_string(value));
      std::vector<HostEvent> events = note;
      events.push_back(Controller(0, c.controller, value));
      const std::vector<float> played = Play(events, {});
      const std::vector<float> ported = Play(note, {{0, c.port, static_cast<float>(Mapped(c.parameter, value))}});
      EXPECT_EQ(played, ported);
    }
  }
  EXPECT_EQ(Mapped(kWaveform, 127), 254);
  EXPECT_EQ(Mapped(kLowpass, 0), 1);
  EXPECT_EQ(Mapped(kRelease, 64), 64);
}

TEST(Lv2Controllers, TakeEffectAtTheirFrame) {
  // CC 74 closes the Lowpass while the note sounds: the same as the port moved at that frame.
  const int64_t frame = 4 * kBlock;
  const std::vector<HostEvent> note = {NoteOn(kNoteFrame, 57)};
  std::vector<HostEvent> events = note;
  events.push_back(Controller(frame, 74, 0));
  EXPECT_EQ(Play(events, {}), Play(note, {{frame, "lowpass", 1.0f}}));
}

TEST(Lv2Controllers, HoldUntilTheHostChangesThePort) {
  // Lowpass 1 from CC 74; the attack port moving leaves it; the lowpass port moving replaces it.
  const std::vector<HostEvent> note = {NoteOn(kNoteFrame, 57), NoteOn(kFrames / 2, 64)};
  std::vector<HostEvent> events = note;
  events.push_back(Controller(0, 74, 0));
  const std::vector<PortChange> later = {{8 * kBlock, "attack", 40.0f}, {40 * kBlock, "lowpass", 100.0f}};
  std::vector<PortChange> ported = later;
  ported.push_back({0, "lowpass", 1.0f});
  EXPECT_EQ(Play(events, later), Play(note, ported));
  EXPECT_NE(Play(events, later), Play(note, later));
}

}  // namespace
