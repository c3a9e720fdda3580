// Pitch bend in the LV2 plug-in (the host kit's MIDI player, shared with tickhost): the tuning
// moves every note, sounding or new, by the bend; RPN 0 sets the range, RPN 0/1 and 0/2 the
// channel tuning beside it; a bend during an attack or beside a waiting note-on loses nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/lv2_host.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kKey = 45;  // 110 Hz
constexpr int kBendTop = 16383, kBendCentre = 8192, kBendBottom = 0;
constexpr double kCent = 1.0 / 100.0;  // in semitones
constexpr int kRpnCoarse = 101, kRpnFine = 100, kDataEntry = 6, kDataEntryFine = 38;

HostEvent Bend(int64_t frame, int amount) {
  return {frame, {0xE0, static_cast<uint8_t>(amount & 0x7F), static_cast<uint8_t>(amount >> 7)}};
}

// RPN 0, the bend range: semitones and cents.
std::vector<HostEvent> BendRange(int64_t frame, int semitones, int cents) {
  return {Controller(frame, kRpnCoarse, 0), Controller(frame, kRpnFine, 0),
          Controller(frame, kDataEntry, semitones), Controller(frame, kDataEntryFine, cents)};
}

// RPN 0/1, the fine tuning (14 bits around 8192, 100 cents either way), and RPN 0/2, the coarse
// tuning (semitones around 64).
std::vector<HostEvent> FineTuning(int64_t frame, int msb, int lsb) {
  return {Controller(frame, kRpnCoarse, 0), Controller(frame, kRpnFine, 1), Controller(frame, kDataEntry, msb),
          Controller(frame, kDataEntryFine, lsb)};
}
std::vector<HostEvent> CoarseTuning(int64_t frame, int semitones) {
  return {Controller(frame, kRpnCoarse, 0), Controller(frame, kRpnFine, 2),
          Controller(frame, kDataEntry, 64 + semitones)};
}
std::vector<HostEvent> Joined(std::initializer_list<std::vector<HostEvent>> parts) {
  std::vector<HostEvent> out;
  for (const std::vector<HostEvent>& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

double KeyFrequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// The played pitch in semitones from the key's, over a quarter second from start, looked for within
// a whole tone of near (semitones from the key), so that the autocorrelation takes no octave.
double Offset(const std::vector<float>& out, double startSeconds, int key, double near) {
  const size_t begin = static_cast<size_t>(startSeconds * kRate);
  const double f = KeyFrequency(key);
  const double low = f * std::pow(2.0, (near - 2.0) / 12.0), high = f * std::pow(2.0, (near + 2.0) / 12.0);
  const double measured = Pitch(out, begin, begin + static_cast<size_t>(0.25 * kRate), kRate, low, high);
  return 12.0 * std::log2(measured / f);
}

std::vector<float> Play(std::vector<HostEvent> events, double seconds) {
  Lv2Host host(kRate);
  host.Set("gain", 0.0f);
  return host.Render(Sorted(std::move(events)), static_cast<int64_t>(seconds * kRate), 256);
}

struct BendCase {
  const char* what;
  int semitones, cents;  // the range; 2 and 0 without an RPN
  bool rpn;
  int amount;
  double expected;  // semitones
};

TEST(Lv2Bend, FullBendReachesTheRangeWithinACent) {
  const BendCase cases[] = {
      {"default range, up", 2, 0, false, kBendTop, 2.0},
      {"default range, down", 2, 0, false, kBendBottom, -2.0},
      {"default range, half up", 2, 0, false, kBendCentre + 4096, 1.0},
      {"RPN 12 semitones, up", 12, 0, true, kBendTop, 12.0},
      {"RPN 12 semitones, down", 12, 0, true, kBendBottom, -12.0},
      {"RPN 7 semitones 50 cents, up", 7, 50, true, kBendTop, 7.5},
      {"RPN 1 semitone, down", 1, 0, true, kBendBottom, -1.0},
      {"RPN 0: no bend", 0, 0, true, kBendTop, 0.0},
      // The tuning attributes reach an octave either way: a wider range is held there, linearly.
      {"RPN 24 semitones, up", 24, 0, true, kBendTop, 12.0},
      {"RPN 24 semitones, half down", 24, 0, true, kBendCentre - 4096, -6.0},
  };
  for (const BendCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HostEvent> events = {NoteOn(4800, kKey), Bend(19200, c.amount)};
    if (c.rpn) {
      for (const HostEvent& e : BendRange(100, c.semitones, c.cents)) events.push_back(e);
    }
    const std::vector<float> out = Play(events, 0.8);
    EXPECT_NEAR(Offset(out, 0.12, kKey, 0.0), 0.0, kCent);  // before the bend
    EXPECT_NEAR(Offset(out, 0.45, kKey, c.expected), c.expected, kCent);
  }
}

TEST(Lv2Bend, TheChannelTuningMovesEveryNoteBesideTheWheel) {
  const struct {
    const char* what;
    std::vector<HostEvent> events;  // beside the note at 0.1 s
    double before, after;           // semitones, at 0.12 s and at 0.45 s
  } cases[] = {
      {"fine +50 cents on a sounding note", FineTuning(19200, 96, 0), 0.0, 0.5},
      // Not a whole octave: the autocorrelation could take one for the note unmoved.
      {"coarse -13 on a sounding note", CoarseTuning(19200, -13), 0.0, -13.0},
      {"coarse +7 and fine -25 on a sounding note", Joined({CoarseTuning(19200, 7), FineTuning(19200, 48, 0)}),
       0.0, 6.75},
      {"coarse -5 before the note, the wheel up on it", Joined({CoarseTuning(100, -5), {Bend(19200, kBendTop)}}),
       -5.0, -3.0},
      // A data entry for either tuning leaves the bend range at 2 semitones.
      {"the fine tuning's entry", Joined({FineTuning(100, 64, 0), {Bend(19200, kBendTop)}}), 0.0, 2.0},
      {"the coarse tuning's entry", Joined({CoarseTuning(100, 2), {Bend(19200, kBendTop)}}), 2.0, 4.0},
      // The reset centres the wheel, keeps the tuning and ends the selection.
      {"reset all controllers",
       Joined({CoarseTuning(100, 1),
               {Bend(100, kBendTop), Controller(19200, 121, 0), Controller(19200, kDataEntry, 76)}}),
       3.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HostEvent> events = c.events;
    events.push_back(NoteOn(4800, kKey));
    const std::vector<float> out = Play(events, 0.8);
    EXPECT_NEAR(Offset(out, 0.12, kKey, c.before), c.before, kCent);
    EXPECT_NEAR(Offset(out, 0.45, kKey, c.after), c.after, kCent);
  }
}

TEST(Lv2Bend, NewAndSoundingNotesBendAlike) {
  // A note sounds when the wheel moves; another starts with the wheel already up.
  const std::vector<float> sounding = Play({NoteOn(0, kKey), Bend(4800, kBendTop)}, 0.6);
  EXPECT_NEAR(Offset(sounding, 0.2, kKey, 2.0), 2.0, kCent);
  const std::vector<float> started = Play({Bend(0, kBendTop), NoteOn(4800, kKey + 7)}, 0.6);
  EXPECT_NEAR(Offset(started, 0.2, kKey + 7, 2.0), 2.0, kCent);
  // Back to the centre.
  const std::vector<float> back = Play({Bend(0, kBendBottom), NoteOn(4800, kKey), Bend(19200, kBendCentre)}, 0.8);
  EXPECT_NEAR(Offset(back, 0.12, kKey, -2.0), -2.0, kCent);
  EXPECT_NEAR(Offset(back, 0.45, kKey, 0.0), 0.0, kCent);
}

TEST(Lv2Bend, ABendAfterALegatoGlideMovesTheNote) {
  // The glide's record is done with once the glide has started: the bend retunes the note.
  Lv2Host host(kRate);
  host.Set("gain", 0.0f);
  host.Set("legato", 1);
  const auto at = [](double seconds) { return static_cast<int64_t>(seconds * kRate); };
  const std::vector<HostEvent> events = {NoteOn(0, kKey), NoteOn(at(0.3), kKey + 12), Bend(at(0.8), kBendTop)};
  const std::vector<float> out = host.Render(Sorted(events), at(1.4), 256);
  EXPECT_NEAR(Offset(out, 0.5, kKey, 12.0), 12.0, kCent);
  EXPECT_NEAR(Offset(out, 1.0, kKey, 14.0), 14.0, kCent);
}

TEST(Lv2Bend, ABendDuringTheAttackBendsTheNoteAndKeepsIt) {
  // Attack 128 rises over 185 ms; the wheel moves 20 ms in, and again within the note's first block.
  for (int64_t gap : {int64_t{0}, int64_t{1}, int64_t{17}, int64_t{31}, int64_t{960}}) {
    SCOPED_TRACE(gap);
    Lv2Host host(kRate);
    host.Set("gain", 0.0f);
    host.Set("attack", 128.0f);
    const std::vector<HostEvent> events = Sorted({NoteOn(4800, kKey), Bend(4800 + gap, kBendTop)});
    const std::vector<float> out = host.Render(events, static_cast<int64_t>(0.6 * kRate), 256);
    Lv2Host plain(kRate);
    plain.Set("gain", 0.0f);
    plain.Set("attack", 128.0f);
    const std::vector<float> unbent =
        plain.Render({NoteOn(4800, kKey + 2)}, static_cast<int64_t>(0.6 * kRate), 256);
    EXPECT_NEAR(Offset(out, 0.3, kKey, 2.0), 2.0, kCent);
    // The note is there, at the level of the same note unbent: the bend replaced no note-on.
    const double level = Rms(out, static_cast<size_t>(0.25 * kRate), static_cast<size_t>(0.5 * kRate));
    const double expected = Rms(unbent, static_cast<size_t>(0.25 * kRate), static_cast<size_t>(0.5 * kRate));
    EXPECT_NEAR(level, expected, 0.05 * expected);
  }
}

TEST(Lv2Bend, AResetReturnsTheWheelToTheCentre) {
  const std::vector<float> out = Play({NoteOn(0, kKey), Bend(100, kBendTop), Controller(19200, 121, 0)}, 0.8);
  EXPECT_NEAR(Offset(out, 0.1, kKey, 2.0), 2.0, kCent);
  EXPECT_NEAR(Offset(out, 0.45, kKey, 0.0), 0.0, kCent);
}

}  // namespace
