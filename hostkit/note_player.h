// Gives MIDI notes to the machine's voices. A note-on takes a free voice first, else the one
// released longest ago, else the oldest sounding (a key that already holds a voice plays on it
// again); a note-off releases its voice, or leaves it to the sustain pedal while the pedal is
// down. In legato a note that arrives while another is held glides the newest held voice to it.
// Only voices below the polyphony take notes; the others finish what they play. A transpose moves
// the note every key plays; a key moved past the machine's notes is not played.
#pragma once

#include <cstdint>

constexpr int kVoiceSlots = 16;

// What the player asks of the machine; the voice driver is the real one, tests record.
class VoiceSink {
 public:
  virtual void Play(int voice, uint8_t note, uint8_t velocity) = 0;
  virtual void Glide(int voice, uint8_t note) = 0;
  virtual void Release(int voice) = 0;
  virtual void ReleaseAll() = 0;

 protected:
  ~VoiceSink() = default;
};

class NotePlayer {
 public:
  explicit NotePlayer(VoiceSink& sink) : sink_(&sink) {}
  // Another player's state, playing to another sink: a dry run of what events would reach.
  NotePlayer(const NotePlayer& state, VoiceSink& sink) : NotePlayer(state) { sink_ = &sink; }

  // Every call below: [audio thread] no allocation, no lock, no I/O.
  void Reset();  // every voice free, pedals up, no transpose
  void NoteOn(int key, int velocity);
  void NoteOff(int key);
  void SetSustain(bool down);
  void SetLegatoPedal(bool on) { legatoPedal_ = on; }
  void SetLegatoControl(bool on) { legatoControl_ = on; }
  void SetPolyphony(int voices);
  // Semitones from each key to the note it plays, for the notes that start from now on.
  void SetTranspose(int semitones) { transpose_ = semitones; }
  int Transpose() const { return transpose_; }
  void ReleaseAll();     // every voice released, the sustain pedal's notes too
  void MachineSilent();  // the machine reported silence: released voices are free again
  // The key a voice plays or last played, -1 while it is free.
  int Key(int voice) const { return slots_[voice].state == State::kFree ? -1 : slots_[voice].key; }
  // Whether the voice's key is held, by the hand or the sustain pedal (not yet released).
  bool Held(int voice) const { return Sounding(slots_[voice]); }

 private:
  enum class State : uint8_t { kFree, kHeld, kSustained, kReleased };
  struct Slot {
    State state = State::kFree;
    int key = -1;
    uint64_t started = 0;   // order of the latest note-on
    uint64_t released = 0;  // order of the latest release
  };

  bool Sounding(const Slot& s) const { return s.state == State::kHeld || s.state == State::kSustained; }
  int Choose(int key) const;
  int NewestHeld() const;
  void ReleaseSlot(int voice);

  VoiceSink* sink_;
  Slot slots_[kVoiceSlots];
  int polyphony_ = kVoiceSlots;
  bool sustain_ = false;
  bool legatoPedal_ = false;
  bool legatoControl_ = false;
  int transpose_ = 0;
  uint64_t clock_ = 0;
  bool anyReleased_ = false;  // false only when no slot is kReleased
};
