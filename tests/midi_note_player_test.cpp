// Voice allocation of the instrument, against a sink that records what the machine is asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostkit/midi_map.h"
#include "hostkit/note_player.h"

namespace {

class RecordingSink final : public VoiceSink {
 public:
  void Play(int voice, uint8_t note, uint8_t velocity) override {
    calls.push_back("play " + std::to_string(voice) + " " + std::to_string(note) + " " + std::to_string(velocity));
  }
  void Glide(int voice, uint8_t note) override {
    calls.push_back("glide " + std::to_string(voice) + " " + std::to_string(note));
  }
  void Release(int voice) override { calls.push_back("release " + std::to_string(voice)); }
  void ReleaseAll() override { calls.push_back("release all"); }
  std::vector<std::string> calls;
};

struct PlayerFixture : testing::Test {
  RecordingSink sink;
  NotePlayer player{sink};
  // The voice of the last call, which names it second.
  int LastVoice() const { return std::stoi(sink.calls.back().substr(sink.calls.back().find(' ') + 1)); }
  int Play(int key) {
    player.NoteOn(key, 127);
    return LastVoice();
  }
};

TEST(MidiMap, KeysKeepTheirPitchAndVelocitiesReachFullScale) {
  EXPECT_EQ(NoteByte(36), 0x41);  // C2, 65.41 Hz: the machine's C-4
  EXPECT_EQ(NoteByte(69), 0x6A);  // A4, 440 Hz
  EXPECT_EQ(NoteByte(0), 0x11);
  EXPECT_TRUE(HasNoteByte(107));
  EXPECT_FALSE(HasNoteByte(108));
  EXPECT_EQ(MachineVelocity(127), 128);
  EXPECT_EQ(MachineVelocity(1), 1);
}

TEST(MidiMap, VelocityIsScaledTo128AndRoundedToNearest) {
  struct VelocityCase {
    int midi;
    int machine;  // 128 v / 127 rounded to nearest
  };
  const VelocityCase cases[] = {
      {1, 1},      // 1.008
      {63, 63},    // 63.496: down
      {64, 65},    // 64.504: up
      {126, 127},  // 126.992
      {127, 128},  // the machine's full sustain level
  };
  for (const VelocityCase& c : cases) {
    SCOPED_TRACE(c.midi);
    EXPECT_EQ(MachineVelocity(c.midi), c.machine);
  }
}

TEST_F(PlayerFixture, TakesFreeVoicesInOrderThenStealsTheOldestSounding) {
  player.SetPolyphony(3);
  EXPECT_EQ(Play(60), 0);
  EXPECT_EQ(Play(62), 1);
  EXPECT_EQ(Play(64), 2);
  EXPECT_EQ(Play(65), 0);  // all sound: the oldest gives way
  EXPECT_EQ(Play(67), 1);
  EXPECT_EQ(sink.calls[0], "play 0 " + std::to_string(NoteByte(60)) + " 128");
}

TEST_F(PlayerFixture, PrefersTheVoiceReleasedLongestAgo) {
  player.SetPolyphony(3);
  Play(60);
  Play(62);
  Play(64);
  player.NoteOff(62);
  player.NoteOff(60);
  EXPECT_EQ(Play(65), 1);  // released before voice 0
  EXPECT_EQ(Play(67), 0);
  EXPECT_EQ(Play(69), 2);  // nothing released left: the oldest sounding
}

TEST_F(PlayerFixture, ReleasedVoicesAreFreeOnceTheMachineIsSilent) {
  player.SetPolyphony(3);
  Play(60);
  Play(62);
  Play(64);
  player.NoteOff(64);
  player.NoteOff(60);
  player.NoteOff(62);
  player.MachineSilent();
  EXPECT_EQ(Play(65), 0);  // free again, the lowest first, whatever the release order
}

TEST_F(PlayerFixture, EveryReleasedVoiceIsFreeOnceTheMachineIsSilent) {
  // Released one by one or all at once: a free voice plays no key any more, so a retune passes it by.
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "all at once" : "one by one");
    player.Reset();
    Play(60);
    Play(62);
    Play(64);
    if (all) {
      player.ReleaseAll();
    } else {
      player.NoteOff(62);
      player.NoteOff(60);
      player.NoteOff(64);
    }
    player.MachineSilent();
    for (int v = 0; v < 3; ++v) EXPECT_EQ(player.Key(v), -1) << "voice " << v;
  }
}

TEST_F(PlayerFixture, ARepeatedKeyPlaysOnItsOwnVoice) {
  Play(60);
  Play(62);
  EXPECT_EQ(Play(60), 0);
}

TEST_F(PlayerFixture, SustainPedalHoldsNoteOffsUntilItRises) {
  player.SetSustain(true);
  Play(60);
  Play(62);
  Play(64);
  player.SetSustain(true);  // hosts send a controller's value again
  player.NoteOff(60);
  player.NoteOff(62);
  player.SetSustain(true);
  EXPECT_EQ(sink.calls.size(), 3u);  // nothing released yet
  player.NoteOff(64);
  player.SetSustain(false);
  ASSERT_EQ(sink.calls.size(), 6u);
  EXPECT_EQ(sink.calls[3], "release 0");
  EXPECT_EQ(sink.calls[4], "release 1");
  EXPECT_EQ(sink.calls[5], "release 2");
}

TEST_F(PlayerFixture, LegatoGlidesTheNewestHeldVoice) {
  for (bool pedal : {false, true}) {
    SCOPED_TRACE(pedal ? "controller 65" : "legato control");
    player.Reset();
    player.SetLegatoControl(!pedal);
    player.SetLegatoPedal(pedal);
    Play(60);
    Play(64);  // glides voice 0 to 64
    EXPECT_EQ(sink.calls.back(), "glide 0 " + std::to_string(NoteByte(64)));
    player.NoteOff(60);  // no longer on any voice
    EXPECT_EQ(sink.calls.back(), "glide 0 " + std::to_string(NoteByte(64)));
    player.NoteOff(64);
    EXPECT_EQ(sink.calls.back(), "release 0");
    Play(67);  // nothing held: a new note with its attack
    EXPECT_EQ(sink.calls.back().rfind("play", 0), 0u);
  }
}

TEST_F(PlayerFixture, LegatoAmongSeveralHeldNotesGlidesTheNewest) {
  struct LegatoCase {
    const char* name;
    int polyphony;
    std::vector<int> keys;  // played without legato; a negative key releases -key
    int glides;             // the voice the legato note glides
  };
  const LegatoCase cases[] = {
      {"newest on the higher voice", 16, {60, 64}, 1},
      {"newest on the lower voice", 2, {60, 64, -60, 62}, 0},  // 62 takes voice 0 again
  };
  for (const LegatoCase& c : cases) {
    SCOPED_TRACE(c.name);
    player.Reset();
    player.SetPolyphony(c.polyphony);
    for (int key : c.keys) {
      if (key < 0) {
        player.NoteOff(-key);
      } else {
        Play(key);
      }
    }
    player.SetLegatoPedal(true);
    Play(67);
    EXPECT_EQ(sink.calls.back(), "glide " + std::to_string(c.glides) + " " + std::to_string(NoteByte(67)));
  }
}

TEST_F(PlayerFixture, LoweringThePolyphonyReleasesTheVoicesAbove) {
  Play(60);
  Play(62);
  Play(64);
  player.SetPolyphony(1);
  ASSERT_EQ(sink.calls.size(), 5u);
  EXPECT_EQ(sink.calls[3], "release 1");
  EXPECT_EQ(sink.calls[4], "release 2");
  EXPECT_EQ(Play(65), 0);
}

TEST_F(PlayerFixture, ATransposeMovesTheNotesAndTheKeysStayTheirs) {
  player.SetTranspose(12);
  EXPECT_EQ(Play(60), 0);
  EXPECT_EQ(sink.calls.back(), "play 0 " + std::to_string(NoteByte(72)) + " 128");
  EXPECT_EQ(player.Key(0), 60);
  player.SetTranspose(-24);
  player.NoteOff(60);  // the key's own note-off, whatever the transpose now
  EXPECT_EQ(sink.calls.back(), "release 0");
  Play(62);
  EXPECT_EQ(sink.calls.back(), "play 1 " + std::to_string(NoteByte(38)) + " 128");
  const size_t calls = sink.calls.size();
  player.NoteOn(23, 100);  // moved below the machine's notes
  player.SetTranspose(12);
  player.NoteOn(100, 100);  // and above them
  EXPECT_EQ(sink.calls.size(), calls);
  player.Reset();
  EXPECT_EQ(player.Transpose(), 0);
}

TEST_F(PlayerFixture, KeysAboveTheMachinesRangeAreIgnored) {
  player.NoteOn(108, 100);
  player.NoteOn(127, 100);
  EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
