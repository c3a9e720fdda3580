// Plays the machine the way a tracker host does: creates it, fills the timing record, calls
// Setup, writes the attributes, ApplyAttributes and SetTrackCount, and then, for every change,
// writes the values into the machine's blocks and calls ApplyTick, and pulls audio with Render.
// Every change is one tick of its own, so that it reaches the voices at the next Render call.
#pragma once

#include <cstdint>

#include "host/machine_interface.h"
#include "lv2/note_player.h"
#include "machine/synth_machine.h"

class MachineDriver final : public VoiceSink {
 public:
  // [set-up] a fresh machine at this rate, all 16 tracks in use, the default tuning.
  void Start(int32_t sampleRate);

  // [audio thread] each is one tick; no allocation, no lock, no I/O.
  void SetGlobals(const uint8_t values[kGlobalParameterCount]);
  void Play(int track, uint8_t note, uint8_t velocity) override;  // a note that starts its attack
  // Glides over one tick, no new attack; after a Play in the same frame, that note starts and
  // glides (a voice keeps one pending event, so the two become one).
  void Glide(int track, uint8_t note) override;
  void Release(int track) override;  // note-off
  void ReleaseAll() override;        // StopAll: note-off on every voice
  // The machine's tick, in output frames: the length of one glide.
  void SetTickLength(int32_t frames) { timing_.samplesPerTick = frames; }
  // count output samples at ±32768 full scale; false when the machine reports silence.
  bool Render(float* out, int count);
  // A Play waits for its first Render: the call that starts its attack.
  bool NoteWaiting() const;

 private:
  MachineBase* machine() { return &synth_; }
  TrackValues& Track(int track);
  void Tick();  // ApplyTick, then every value back to its no-value code

  SynthMachine synth_;
  TimingInfo timing_{};
  // The note and velocity of a Play that no Render has applied yet; note 0 when none waits.
  TrackValues unrendered_[kMaxTracks] = {};
};
