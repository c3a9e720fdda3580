// Plays a machine the way a tracker host does, for the MIDI player: fills the timing record, calls
// Setup, writes the attributes, ApplyAttributes and SetTrackCount, and then, for every change,
// writes the values into the machine's blocks and calls ApplyTick, and pulls audio with Render.
// Every change is one tick of its own, so that it reaches the voices at the next Render call.
// It finds the values it writes through the machine's description (the track parameters Note,
// Velocity, Bend and BendTime, and the global parameters in their order), so it plays a machine
// built in (the LV2 plug-in's) as well as one opened from a library (tickhost's).
#pragma once

#include <cstdint>

#include "host/machine_interface.h"
#include "hostkit/note_player.h"
#include "hostkit/tuning_message.h"

constexpr int kMaxGlobals = 16;  // the most global parameters a played machine may describe

class VoiceDriver final : public VoiceSink {
 public:
  // [set-up] machine: constructed, not yet set up; it stays the caller's. All its tracks in use,
  // the default tuning. False when the description lacks what the driver writes.
  bool Start(MachineBase* machine, const MachineInfo& info, int32_t sampleRate);

  // [audio thread] each is one tick; no allocation, no lock, no I/O.
  // values: one per global parameter, its no-value code where nothing changes.
  void SetGlobals(const int* values);
  void Play(int track, uint8_t note, uint8_t velocity) override;  // a note that starts its attack
  // Glides over one tick, no new attack; after a Play in the same frame, that note starts and
  // glides (a voice keeps one pending event, so the two become one).
  void Glide(int track, uint8_t note) override;
  void Release(int track) override;  // note-off
  void ReleaseAll() override;        // StopAll: note-off on every voice
  // Every tuning attribute at its default plus its name's base offset plus bend (tenths of a cent,
  // held within the attribute's range), then ApplyAttributes: the notes that start from now on
  // sound at the new tuning.
  void SetTuning(const TuningOffsets& base, int bend);
  // The largest offset every tuning attribute can take either way, in tenths of a cent; 0 when the
  // machine's attributes are not the twelve tuning offsets.
  int TuningReach() const;
  // Writes a glide of the voice to its own note, so that it takes up the new tuning over one bend
  // length, unless the voice waits for a note-on or a glide (which take it up anyway). Several
  // voices go into one tick: Tick() applies them.
  void WriteRetune(int track, uint8_t note);
  void Tick();  // ApplyTick, then every value back to its no-value code
  // The machine's tick is the length of a glide: a legato glide lasts glideFrames, a retune
  // bendFrames. Render sets the tick the voices' pending glides need (a legato glide's when
  // both wait, with the retunes' BendTime scaled to it).
  void SetGlideLength(int32_t frames) { glideFrames_ = frames; }
  void SetBendLength(int32_t frames) { bendFrames_ = frames; }
  // count output samples at ±32768 full scale; false when the machine reports silence.
  bool Render(float* out, int count);
  // A Play waits for its first Render: the call that starts its attack. Bit t: track t.
  uint32_t WaitingNotes() const;
  bool NoteWaiting() const { return WaitingNotes() != 0; }
  const MachineInfo& Info() const { return *info_; }

 private:
  enum Field { kFieldNote, kFieldVelocity, kFieldBend, kFieldBendTime, kFieldCount };
  // What a voice was told since the last Render; -1 where nothing.
  struct Pending {
    int field[kFieldCount] = {-1, -1, -1, -1};
    bool retune = false;  // the glide is a retune, not a legato glide
  };
  // The record of a voice, for a write: every write goes through here, so that anyPending_ holds.
  Pending& Told(int track) {
    anyPending_ = true;
    return pending_[track];
  }
  bool LegatoWaiting() const;
  int RetuneBendTime() const;
  void WriteRetuneValues(int track);
  void Write(int track, Field field, int value);
  void WriteGlobal(int parameter, int value);
  void ClearValues();

  MachineBase* machine_ = nullptr;
  const MachineInfo* info_ = nullptr;
  TimingInfo timing_{};
  int32_t glideFrames_ = 1;
  int32_t bendFrames_ = 1;
  int tracks_ = 0;
  int globals_ = 0;
  int globalOffset_[kMaxGlobals] = {};
  int globalSize_[kMaxGlobals] = {};
  int fieldOffset_[kFieldCount] = {};
  int fieldNoValue_[kFieldCount] = {};
  int recordSize_ = 0;
  bool tuning_ = false;  // the attributes are the twelve tuning offsets in tenths of a cent
  Pending pending_[kVoiceSlots];
  bool anyPending_ = false;  // false only when every record of pending_ is clear
};
