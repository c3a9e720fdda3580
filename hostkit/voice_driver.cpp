/*
 * Turns note events into values in a machine's global and track blocks, which Tick applies and
 * then sets back to their no-value codes. Start must succeed first, since it works out the byte
 * offsets that the later writes use. Beside the blocks, pending_ keeps what each voice was told
 * since the last Render, because a second event for a voice has to repeat the part of the first
 * that must survive. Render picks the tick length from those records, clears them and pulls the
 * audio.
 */
#include "hostkit/voice_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "hostkit/host_driver.h"

namespace {
constexpr int kOneTick = 128;  // BendTime in 1/128 tick
constexpr int32_t kStartTickFrames = 1;
constexpr const char* kFieldNames[] = {"Note", "Velocity", "Bend", "BendTime"};
constexpr int kTuningAttributes = kAttributeCount;
constexpr const char* kTuningUnit = "(cents/10)";

bool EndsWith(const char* text, const char* end) {
  const size_t n = std::strlen(text), m = std::strlen(end);
  return n >= m && std::strcmp(text + n - m, end) == 0;
}
}  // namespace

bool VoiceDriver::Start(MachineBase* machine, const MachineInfo& info, int32_t sampleRate) {
  machine_ = machine;
  info_ = &info;
  globals_ = info.globalParameterCount;
  // The offset arrays hold kMaxGlobals entries and every voice slot needs a track of its own, so a
  // machine that does not fit is turned down before anything is written to it.
  if (globals_ > kMaxGlobals || info.maxTracks < kVoiceSlots) {
    return false;
  }
  int offset = 0;
  for (int g = 0; g < globals_; ++g) {
    globalOffset_[g] = offset;
    globalSize_[g] = ParameterSize(*info.parameters[g]);
    offset += globalSize_[g];
  }
  recordSize_ = 0;
  std::fill(std::begin(fieldOffset_), std::end(fieldOffset_), -1);
  for (int p = 0; p < info.trackParameterCount; ++p) {
    const ParameterInfo& parameter = *info.parameters[globals_ + p];
    for (int f = 0; f < kFieldCount; ++f) {
      // Write stores a single byte, so a two-byte parameter of the right name does not count: its
      // offset stays -1 and Start fails below.
      if (std::strcmp(parameter.name, kFieldNames[f]) == 0 && ParameterSize(parameter) == 1) {
        fieldOffset_[f] = recordSize_;
        fieldNoValue_[f] = parameter.noValue;
      }
    }
    recordSize_ += ParameterSize(parameter);
  }
  if (std::count(std::begin(fieldOffset_), std::end(fieldOffset_), -1) > 0) {
    return false;
  }
  // Another count or unit only switches retuning off; Start still succeeds and notes play.
  tuning_ = info.attributeCount == kTuningAttributes;
  for (int k = 0; k < info.attributeCount; ++k) {
    tuning_ = tuning_ && EndsWith(info.attributes[k]->name, kTuningUnit);
  }

  tracks_ = kVoiceSlots;
  timing_.sampleRate = sampleRate;
  timing_.samplesPerTick = kStartTickFrames;
  glideFrames_ = bendFrames_ = kStartTickFrames;
  // The machine gets a pointer into this object, so later changes to timing_ need no further call,
  // and the driver must stay in place while the machine is used.
  machine_->timing = &timing_;
  machine_->Setup(nullptr);
  for (int k = 0; k < info.attributeCount; ++k) {
    machine_->attributeValues[k] = info.attributes[k]->defaultValue;
  }
  machine_->ApplyAttributes();
  machine_->SetTrackCount(tracks_);
  ClearValues();
  for (Pending& p : pending_) {
    p = {};
  }
  anyPending_ = false;
  return true;
}

void VoiceDriver::WriteGlobal(int parameter, int value) {
  uint8_t* at = machine_->globalValues + globalOffset_[parameter];
  at[0] = static_cast<uint8_t>(value);
  // Low byte first: 300 is stored as 44, then 1.
  if (globalSize_[parameter] == 2) {
    at[1] = static_cast<uint8_t>(value >> 8);
  }
}

void VoiceDriver::Write(int track, Field field, int value) {
  machine_->trackValues[track * recordSize_ + fieldOffset_[field]] = static_cast<uint8_t>(value);
}

void VoiceDriver::ClearValues() {
  for (int g = 0; g < globals_; ++g) {
    WriteGlobal(g, info_->parameters[g]->noValue);
  }
  const int count = info_->trackParameterCount;
  for (int t = 0; t < tracks_; ++t) {
    int offset = 0;
    for (int p = 0; p < count; ++p) {
      const ParameterInfo& parameter = *info_->parameters[globals_ + p];
      uint8_t* at = machine_->trackValues + t * recordSize_ + offset;
      at[0] = static_cast<uint8_t>(parameter.noValue);
      if (ParameterSize(parameter) == 2) {
        at[1] = static_cast<uint8_t>(parameter.noValue >> 8);
      }
      offset += ParameterSize(parameter);
    }
  }
}

void VoiceDriver::Tick() {
  machine_->ApplyTick();
  // Without this the next tick would apply the same values again.
  ClearValues();
}

void VoiceDriver::SetGlobals(const int* values) {
  for (int g = 0; g < globals_; ++g) {
    WriteGlobal(g, values[g]);
  }
  Tick();
}

void VoiceDriver::Play(int track, uint8_t note, uint8_t velocity) {
  Write(track, kFieldNote, note);
  Write(track, kFieldVelocity, velocity);
  Pending& p = Told(track);
  // A new attack replaces whatever waited for this voice, a glide or a note-off included.
  p = {};
  p.field[kFieldNote] = note;
  p.field[kFieldVelocity] = velocity;
  Tick();
}

void VoiceDriver::Glide(int track, uint8_t note) {
  Pending& p = Told(track);
  // The glide's tick takes the place of the voice's waiting event, so a note not yet rendered is
  // written again with it; otherwise its attack would be lost.
  if (p.field[kFieldNote] >= 0 && p.field[kFieldNote] != kNoteOff) {
    Write(track, kFieldNote, p.field[kFieldNote]);
    Write(track, kFieldVelocity, p.field[kFieldVelocity]);
  }
  Write(track, kFieldBend, note);
  Write(track, kFieldBendTime, kOneTick);
  p.field[kFieldBend] = note;
  p.field[kFieldBendTime] = kOneTick;
  // Cleared before the loop, which then skips this voice and finds LegatoWaiting true, so that the
  // other voices' retunes get the scaled BendTime.
  p.retune = false;
  // The next Render runs at the legato glide's tick: the retunes waiting for it keep their length.
  for (int t = 0; t < tracks_; ++t) {
    if (pending_[t].retune) WriteRetuneValues(t);
  }
  Tick();
}

void VoiceDriver::Release(int track) {
  Write(track, kFieldNote, kNoteOff);
  Pending& p = Told(track);
  p = {};
  p.field[kFieldNote] = kNoteOff;
  Tick();
}

void VoiceDriver::ReleaseAll() {
  machine_->StopAll();
  for (Pending& p : pending_) {
    p = {};
  }
  anyPending_ = false;
}

int VoiceDriver::TuningReach() const {
  if (!tuning_) {
    return 0;
  }
  int reach = INT32_MAX;
  for (int k = 0; k < info_->attributeCount; ++k) {
    const AttributeInfo& a = *info_->attributes[k];
    // The nearer end of the tightest attribute decides: a range of 0 to 24000 gives 12000 around a
    // default of 12000, but only 4000 around 20000.
    reach = std::min({reach, a.maximum - a.defaultValue, a.defaultValue - a.minimum});
  }
  return std::max(reach, 0);
}

void VoiceDriver::SetTuning(const TuningOffsets& base, int bend) {
  if (!tuning_) {
    return;
  }
  for (int k = 0; k < info_->attributeCount; ++k) {
    const AttributeInfo& a = *info_->attributes[k];
    machine_->attributeValues[k] = std::clamp(a.defaultValue + base.tenths[k] + bend, a.minimum, a.maximum);
  }
  machine_->ApplyAttributes();
}

bool VoiceDriver::LegatoWaiting() const {
  return std::any_of(std::begin(pending_), std::end(pending_),
                     [](const Pending& p) { return p.field[kFieldBend] >= 0 && !p.retune; });
}

int VoiceDriver::RetuneBendTime() const {
  if (!LegatoWaiting()) return kOneTick;  // Render runs at the bend's own tick
  // With bendFrames_ 100 and glideFrames_ 800 this is 128 * 100 / 800 = 16, and 16/128 of an
  // 800-frame tick is 100 frames again. A bend longer than the glide is held at 128, one whole
  // tick.
  const double scaled = std::round(static_cast<double>(kOneTick) * bendFrames_ / glideFrames_);
  return static_cast<int>(std::clamp<double>(scaled, 1, kOneTick));
}

void VoiceDriver::WriteRetuneValues(int track) {
  const Pending& p = pending_[track];
  if (p.field[kFieldNote] == kNoteOff) {
    Write(track, kFieldNote, kNoteOff);  // the release stays, and its tail bends too
  }
  Write(track, kFieldBend, p.field[kFieldBend]);
  Write(track, kFieldBendTime, RetuneBendTime());
}

void VoiceDriver::WriteRetune(int track, uint8_t note) {
  const Pending& seen = pending_[track];
  const bool noteOn = seen.field[kFieldNote] >= 0 && seen.field[kFieldNote] != kNoteOff;
  if (!tuning_ || noteOn || (seen.field[kFieldBend] >= 0 && !seen.retune)) {
    return;  // its event reads the tuning when it is applied, at the next Render
  }
  // Told sets anyPending_, so it is called only once a write is certain; until here the record is
  // just read.
  Pending& p = Told(track);
  p.field[kFieldBend] = note;
  p.retune = true;
  WriteRetuneValues(track);
}

uint32_t VoiceDriver::WaitingNotes() const {
  if (!anyPending_) {
    return 0;
  }
  uint32_t tracks = 0;
  for (int t = 0; t < kVoiceSlots; ++t) {
    const Pending& p = pending_[t];
    if (p.field[kFieldNote] >= 0 && p.field[kFieldNote] != kNoteOff) {
      // Plays waiting on tracks 0 and 3 give 1 + 8 = 9.
      tracks |= 1u << t;
    }
  }
  return tracks;
}

bool VoiceDriver::Render(float* out, int count) {
  if (!anyPending_) {
    // Nothing was told since the last call: no retune waits, and the records are all clear.
    timing_.samplesPerTick = glideFrames_;
    return machine_->Render(out, count, 0);
  }
  const bool retune =
      std::any_of(std::begin(pending_), std::end(pending_), [](const Pending& p) { return p.retune; });
  // Has to be set before the Render call below. With a bend of 100 frames and a glide of 800,
  // retunes alone run in a tick of 100; one legato glide among them makes it 800.
  timing_.samplesPerTick = retune && !LegatoWaiting() ? bendFrames_ : glideFrames_;
  // This call applies every pending event: all 16 voices render in every call.
  for (Pending& p : pending_) {
    p = {};
  }
  anyPending_ = false;
  return machine_->Render(out, count, 0);
}
