// Plays MIDI on one machine for every front end (the LV2 plug-in, tickhost's MIDI files), so that
// the same events give the same samples. Events wait in a queue at their frames; RenderNext calls
// the machine in runs as long as its own 32-frame blocks, cut short at the next event, and a
// note's first run is always a whole block: events within it wait for its end, and then go in one
// tick, except that those which would replace a note that has not started yet (a note-off for it,
// a note-on that takes its voice) wait one block more; a panic never waits. So no event is ever
// applied more than 2 * kMachineBlock - 1 frames after its own, however dense the events. The caller
// must have queued every event before the end of the run it asks for (kMachineBlock frames past Frame()).
// The player holds a base tuning (twelve offsets, one per note name: a Scala scale, a tuning
// message, a front end's controls); pitch bend adds to it. Either change moves the machine's
// twelve tuning attributes and glides every sounding voice to its own note, so sounding and new
// notes retune alike. The channel tuning (registered parameters 0/1 and 0/2) adds to both: its
// whole octaves transpose the keys, the rest moves the attributes with the bend. The sound
// controllers write the machine's global parameters (table in midi_player.cpp).
#pragma once

#include <cstdint>

#include "host/machine_interface.h"
#include "hostkit/machine_output.h"
#include "hostkit/midi_queue.h"
#include "hostkit/note_player.h"
#include "hostkit/voice_driver.h"

class MidiPlayer {
 public:
  static constexpr int kDefaultBendRangeCents = 200;
  // The legato glide's range and default, for every front end's control of it.
  static constexpr int kMinGlideMs = 1;
  static constexpr int kMaxGlideMs = 5000;
  static constexpr int kDefaultGlideMs = 100;
  // Every note's attack peaks at full level, and the attacks of a chord peak together: at 0 dB (the
  // machine's ±32768 as ±1) a triad already passes full scale. -12 dB leaves 3 dB of headroom for
  // four notes; the plug-in and tickhost's MIDI renders start from it.
  static constexpr float kDefaultGainDb = -12.0f;
  // The length of a bend step's glide at a rate, in frames: a millisecond, rounded, at least 1.
  static int32_t BendFrames(int32_t sampleRate);

  // [set-up] a fresh machine (constructed, not set up; it stays the caller's) at this rate, the
  // queue empty, the bend centred. False when the driver cannot play the machine's description.
  bool Start(MachineBase* machine, const MachineInfo& info, int32_t sampleRate);
  // Settings with the description's defaults, 16 voices, no legato, 100 ms glide.
  static MidiSettings DefaultSettings(const MachineInfo& info);

  // Every call below: [audio thread] no allocation, no lock, no I/O. The Queue calls return
  // false when the queue is full and the event was dropped: never a note-off, a pedal rising, a
  // panic (controllers 120, 121, 123 to 127) or a stop (midi_queue.h). Before dropping one, the
  // player applies the events already due, which the next run would start with.
  // One MIDI message of any channel (omni); messages the player does not use are ignored. A
  // scale/octave tuning message (hostkit/tuning_message.h) for a channel it plays sets the base tuning.
  bool QueueMidi(int64_t frame, const uint8_t* message, uint32_t size);
  // The base tuning from this frame on.
  bool QueueTuning(int64_t frame, const TuningOffsets& tuning);
  // The channels whose tuning messages count (bit c: channel c + 1; all by default). The machine
  // has one tuning, so a message that names any of them retunes every note.
  void SetChannels(uint16_t channels) { channels_ = channels; }
  // The base tuning of the latest tuning queued, and how many tuning messages QueueMidi has taken.
  const TuningOffsets& QueuedTuning() const { return queuedTuning_; }
  uint32_t TuningMessages() const { return tuningMessages_; }
  bool QueueSettings(int64_t frame, const MidiSettings& settings);
  bool QueueStop(int64_t frame);  // the host's transport stopped: every voice released

  // Renders the next run into out (at least kMachineBlock floats) at ±32768 full scale, as the machine
  // wrote it also when it calls the run silent, and returns its length, 1 to kMachineBlock frames.
  int RenderNext(float* out);
  int64_t Frame() const { return frame_; }
  // The voices' keys as the machine plays them now, for a front end's display.
  const NotePlayer& Notes() const { return player_; }
  // Nothing is queued and the machine reported its last run silent.
  bool Quiet() const { return queue_.Empty() && silent_; }

 private:
  bool Queue(int64_t frame, EventKind kind, uint8_t key = 0, uint8_t value = 0, uint16_t amount = 0);
  bool QueueController(int64_t frame, uint8_t controller, uint8_t value);
  bool QueueRegistered(int64_t frame, uint8_t controller, uint8_t value);
  void Apply(const TimedEvent& event);
  void ApplySettings(const MidiSettings& settings);
  void SetGlobal(int parameter, int value);
  void QuickRelease();
  void EndQuickRelease();
  void ApplyPitch(bool keysMoved = false);
  void ApplyChannelTuning(int fine, int coarse);
  void Retune();
  void ApplyDue();
  bool Push(const TimedEvent& event);
  bool ReachesWaitingNote(int events) const;

  VoiceDriver driver_;
  NotePlayer player_{driver_};
  EventQueue queue_;
  int32_t sampleRate_ = 0;
  int globals_ = 0;
  int releaseParameter_ = -1;
  int controllerParameter_[128] = {};  // the global parameter each controller moves, or -1
  int64_t frame_ = 0;                  // frames the machine has rendered
  MidiSettings applied_{};             // the settings the machine and the allocator have
  bool settingsApplied_ = false;
  int current_[kMaxGlobals] = {};  // what the machine has, by the settings or a controller
  bool quickRelease_ = false;      // all-sound-off: the machine runs with Release 0 until silent
  bool silent_ = true;
  int bend_ = 0;  // -8192..8191
  int bendRangeCents_ = kDefaultBendRangeCents;
  int channelTenths_ = 0;  // the channel tuning's tenths of a cent beside its whole octaves
  int tuningOffset_ = 0;   // the bend's and the channel tuning's tenths of a cent on every attribute
  TuningOffsets base_{};
  TuningOffsets queuedTuning_{};
  uint32_t tuningMessages_ = 0;
  uint16_t channels_ = 0xFFFF;
  // Registered parameter selection (controllers 101 and 100) and the values being entered: the
  // bend range, the fine tuning (14 bits) and the coarse tuning (semitones), both centred.
  uint8_t rpnMsb_ = 127, rpnLsb_ = 127;
  int rangeSemitones_ = 2, rangeCents_ = 0;
  int fineTuning_ = 8192, coarseTuning_ = 64;
};
