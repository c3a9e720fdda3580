/*
 * Turns note and control calls into single machine ticks: a call fills the track or global blocks,
 * Tick applies and blanks them, and the next Render makes the sound. A Play also stays in
 * unrendered_ until that Render, so that a Glide can repeat it. Start comes first, since it
 * connects the timing record and blanks the blocks.
 */
#include "lv2/machine_driver.h"

#include <cstring>
#include <new>

#include "entry/description.h"

namespace {
constexpr uint8_t kOneTick = 128;  // BendTime in 1/128 tick
constexpr int32_t kStartTickFrames = 1;
}  // namespace

void MachineDriver::Start(int32_t sampleRate) {
  // A fresh object in the same storage: what the host gets from CreateMachine, without the
  // allocation, so that a re-activated plug-in starts from the same state as a new one.
  synth_.~SynthMachine();
  new (&synth_) SynthMachine();
  MachineBase* m = machine();
  timing_.sampleRate = sampleRate;
  // A tick length set before Start is lost here, so SetTickLength has to follow it.
  timing_.samplesPerTick = kStartTickFrames;
  m->timing = &timing_;
  m->Setup(nullptr);
  const MachineInfo& info = MachineDescription();
  for (int k = 0; k < info.attributeCount; ++k) {
    m->attributeValues[k] = info.attributes[k]->defaultValue;
  }
  m->ApplyAttributes();
  m->SetTrackCount(info.maxTracks);
  std::memset(m->globalValues, kByteNoValue, kGlobalParameterCount);
  for (int t = 0; t < kMaxTracks; ++t) {
    Track(t) = {kNoteNoValue, kByteNoValue, kByteNoValue, kNoteNoValue, kBendTimeNoValue};
    unrendered_[t] = {};
  }
}

TrackValues& MachineDriver::Track(int track) {
  return reinterpret_cast<TrackValues*>(machine()->trackValues)[track];
}

void MachineDriver::Tick() {
  machine()->ApplyTick();
  // Left in place, these values would be applied again by the next tick, even one meant for
  // another track.
  std::memset(machine()->globalValues, kByteNoValue, kGlobalParameterCount);
  for (int t = 0; t < kMaxTracks; ++t) {
    Track(t) = {kNoteNoValue, kByteNoValue, kByteNoValue, kNoteNoValue, kBendTimeNoValue};
  }
}

void MachineDriver::SetGlobals(const uint8_t values[kGlobalParameterCount]) {
  std::memcpy(machine()->globalValues, values, kGlobalParameterCount);
  Tick();
}

void MachineDriver::Play(int track, uint8_t note, uint8_t velocity) {
  TrackValues& record = Track(track);
  record.note = note;
  record.velocity = velocity;
  // Copied before Tick, which blanks the record.
  unrendered_[track] = record;
  Tick();
}

void MachineDriver::Glide(int track, uint8_t note) {
  TrackValues& record = Track(track);
  // A waiting note is sent again, or the glide would replace it: Play(0, 60, 100) then Glide(0,
  // 64) ticks with note 60, velocity 100 and bend 64.
  record.note = unrendered_[track].note;
  record.velocity = unrendered_[track].note != kNoteNoValue ? unrendered_[track].velocity : kByteNoValue;
  record.bend = note;
  record.bendTime = kOneTick;
  Tick();
}

void MachineDriver::Release(int track) {
  Track(track).note = kNoteOff;
  // Forgotten here, so that a later Glide cannot start the released note again.
  unrendered_[track] = {};
  Tick();
}

void MachineDriver::ReleaseAll() {
  machine()->StopAll();
  for (TrackValues& t : unrendered_) {
    t = {};
  }
}

bool MachineDriver::NoteWaiting() const {
  for (const TrackValues& t : unrendered_) {
    if (t.note != kNoteNoValue) {
      return true;
    }
  }
  return false;
}

bool MachineDriver::Render(float* out, int count) {
  // This call applies every pending event: all 16 voices render in every call.
  for (TrackValues& t : unrendered_) {
    t = {};
  }
  return machine()->Render(out, count, 0);
}
