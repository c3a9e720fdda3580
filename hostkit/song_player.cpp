/*
 * Drives a machine with repeatable random pattern data and host behaviour. One generator supplies
 * every draw, from tick values to block sizes, so adding or reordering a draw changes the rest of
 * the song for a given seed. PlayTick writes and applies a tick, then alternates host actions with
 * renders until the tick's samples are used up; the checked form passes each render to
 * CheckRender.
 */
#include "hostkit/song_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// No entry may exceed kLargestBlock, the size callers give the output buffer.
const int kHostBlockSizes[] = {0,   1,   2,   10,   17,   32,   33,   64,           100,
                               256, 441, 512, 1024, 1536, 2027, 4096, kLargestBlock};
const int kHostBlockSizeCount = sizeof(kHostBlockSizes) / sizeof(kHostBlockSizes[0]);
const int32_t kHostSampleRates[] = {8000,  11025,  16000,  22050,  32000,  44100,  48000, 88200,
                                    96000, 176400, 192000, 352800, 384000, 705600, 768000};
const int kHostSampleRateCount = sizeof(kHostSampleRates) / sizeof(kHostSampleRates[0]);

namespace {
constexpr int kNoteKind = 0;
constexpr int kOctaves = 10;
constexpr int kNoteNames = 12;
}  // namespace

// A zero state would stay zero and make every draw 0. The product's high half is returned because
// its low bits are the weaker ones.
uint32_t TestRandom::Next() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return static_cast<uint32_t>((state_ * 2685821657736338717ull) >> 32);
}

int SongPlayer::RandomValue(const ParameterInfo& parameter) {
  if (values_ == SongValues::kAnyByte) {
    return random_.Below(256);
  }
  if (parameter.kind == kNoteKind) {
    // Note-off (or, in a Bend column, the stop of a glide) now and then, else a named note.
    if (random_.OneIn(6)) {
      return kNoteOff;
    }
    // A note holds its octave in the high four bits and 1 to 12 in the low four, so octave 4 with
    // name 1 is 65. Draws outside the range are repeated, so the range must contain at least one
    // such note or the loop never ends.
    for (;;) {
      const int note = (random_.Below(kOctaves) << 4) | (1 + random_.Below(kNoteNames));
      if (note >= parameter.minimum && note <= parameter.maximum) {
        return note;
      }
    }
  }
  // Edges of the range often, since that is where arithmetic breaks.
  switch (random_.Below(8)) {
    case 0: return parameter.minimum;
    case 1: return parameter.maximum;
    default: return parameter.minimum + random_.Below(parameter.maximum - parameter.minimum + 1);
  }
}

void SongPlayer::WriteTick(DrivenMachine& machine) {
  const MachineInfo& info = machine.Info();
  machine.ClearTick();
  for (int p = 0; p < info.globalParameterCount; ++p) {
    // A rate of 0 is tested first, so it draws nothing and avoids a remainder by zero.
    if (rates_.waveChangeOneIn > 0 && random_.OneIn(rates_.waveChangeOneIn)) {
      machine.SetValue(p, 0, RandomValue(*info.parameters[p]));
    }
  }
  // Each column of each track carries a value now and then, so notes, note-offs, velocities alone,
  // delays, bends with and without notes and bend times meet in every combination.
  static constexpr int kColumnOneIn[] = {3, 4, 5, 7, 5};
  for (int t = 0; t < info.maxTracks; ++t) {
    for (int c = 0; c < info.trackParameterCount; ++c) {
      const int oneIn = c < 5 ? kColumnOneIn[c] : 5;
      if (random_.OneIn(oneIn)) {
        const int p = info.globalParameterCount + c;
        machine.SetValue(p, t, RandomValue(*info.parameters[p]));
      }
    }
  }
}

int SongPlayer::NextBlock(int remaining) {
  const int size = fixedBlock_ > 0 ? fixedBlock_ : kHostBlockSizes[random_.Below(kHostBlockSizeCount)];
  // Cut to what is left: 32 with 20 remaining gives 20. A drawn 0 leaves the remainder unchanged,
  // so PlayTick runs the host actions and draws again.
  return size < remaining ? size : remaining;
}

bool SongPlayer::HostActions(DrivenMachine& machine) {
  const MachineInfo& info = machine.Info();
  if (rates_.stopAllOneIn > 0 && random_.OneIn(rates_.stopAllOneIn)) {
    machine.Machine()->StopAll();
  }
  if (rates_.trackCountOneIn > 0 && random_.OneIn(rates_.trackCountOneIn)) {
    machine.SetTrackCount(info.minTracks + random_.Below(info.maxTracks - info.minTracks + 1));
  }
  const int parameters = info.globalParameterCount + info.trackParameterCount;
  for (int i = 0; i < rates_.valueTextsPerCall; ++i) {
    const int p = random_.Below(parameters);
    const int value = values_ == SongValues::kAnyByte ? random_.Below(256) : RandomValue(*info.parameters[p]);
    if (!CheckValueText(machine.Machine()->ValueText(p, value))) {
      return false;
    }
  }
  return true;
}

bool SongPlayer::PlayCheckedTick(DrivenMachine& machine, float* out, const RenderChecks& checks,
                                 RenderFault& fault) {
  const bool played = PlayTick(machine, out, [&](const float* samples, int count, bool result) {
    return CheckRender(samples, count, result, checks, fault);
  });
  // CheckRender fills an empty fault whenever it fails, so a stop with none recorded can only come
  // from the value text check.
  if (!played && fault.what == nullptr) {
    fault.what = "value text not terminated within 20 bytes";
  }
  return played;
}
