// Ticks: the global bytes become derived settings, the track records pending voice events.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "machine/constants.h"
#include "machine/description.h"
#include "machine/synth_machine.h"

namespace {
// A note or bend byte as the voice may see it: a byte whose low nibble names none of the twelve
// notes is taken as no value, so that it neither indexes past the tuning table nor replaces a
// pending event.
uint8_t Playable(uint8_t note) { return note == kNoteOff || HasNoteName(note) ? note : kNoteNoValue; }

}  // namespace

void SynthMachine::ApplyGlobal(int parameter, int value) {
  switch (parameter) {
    case kWaveform:
      regeneratePending = true;
      waveform = value;
      break;
    case kStrength:
      regeneratePending = true;
      strength = value;
      break;
    case kLowpass:
      regeneratePending = true;
      lowpassBins = value + 1;
      break;
    case kShape: shapeTarget = value * kShapeUnit; break;
    case kAttack:
      attackValue = value;
      attackLength = AttackLength(SampleRate(), value);
      break;
    case kDecay: decayCoefficient = DecayCoefficient(value); break;
    case kRelease: releaseCoefficient = ReleaseCoefficient(value); break;
    default: break;
  }
}

void SynthMachine::ApplyTracks() {
  const int64_t samplesPerTick = SamplesPerTick();
  for (int t = 0; t < trackCount; ++t) {
    const TrackValues& record = blocks.track[t];
    Voice& voice = voices[t];
    int32_t delay = 0;
    if (record.delay != kByteNoValue) {
      // Delay is in 1/128 tick; the voice counts internal samples (two per output sample).
      delay = static_cast<int32_t>(std::min<int64_t>(samplesPerTick * record.delay * 2 / 128, INT32_MAX));
    }
    if (record.velocity != kByteNoValue) {
      voice.velocity = record.velocity;
    }
    const uint8_t note = Playable(record.note);
    const uint8_t bend = Playable(record.bend);
    if (note != kNoteNoValue || bend != kNoteNoValue) {
      voice.PostEvent(note, voice.velocity, delay, bend, record.bendTime);
      voicesKnownIdle = false;
    }
  }
}

void SynthMachine::ApplyTick() {
  // Some hosts write new attribute values without calling ApplyAttributes again.
  if (std::memcmp(tunedAttributes, blocks.attributes, sizeof(tunedAttributes)) != 0) {
    ApplyAttributes();
  }
  for (int p = kWaveform; p <= kRelease; ++p) {
    if (blocks.global[p] != kByteNoValue) {
      ApplyGlobal(p, blocks.global[p]);
    }
  }
  ApplyTracks();
}
