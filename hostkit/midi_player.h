// Plays MIDI on one machine for every front end (the LV2 plug-in, tickhost's MIDI files), so that
// the same events give the same samples. Events wait in a queue at their frames; RenderNext calls
// the machine in runs as long as its own 32-frame blocks, cut short at the next event, and a
// note's first run is always a whole block: events within it wait for its end. The caller must
// have queued every event before the end of the run it asks for (kBlock frames past Frame()).
// Pitch bend moves the machine's twelve tuning attributes and glides every sounding voice to its
// own note; the sound controllers write the machine's global parameters (table in midi_player.cpp).
#pragma once

#include <cstdint>

#include "host/machine_interface.h"
#include "hostkit/midi_queue.h"
#include "hostkit/note_player.h"
#include "hostkit/voice_driver.h"

class MidiPlayer {
 public:
  static constexpr int kBlock = 32;  // frames; the machine's own block length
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
  // false when the queue is full and the event was dropped.
  // One MIDI message of any channel (omni); messages the player does not use are ignored.
  bool QueueMidi(int64_t frame, const uint8_t* message, uint32_t size);
  bool QueueSettings(int64_t frame, const MidiSettings& settings);
  bool QueueStop(int64_t frame);  // the host's transport stopped: every voice released
  bool QueueFull() const { return queue_.Full(); }

  // Renders the next run into out (at least kBlock floats) at ±32768 full scale, as the machine
  // wrote it also when it calls the run silent, and returns its length, 1 to kBlock frames.
  int RenderNext(float* out);
  int64_t Frame() const { return frame_; }
  // Nothing is queued and the machine reported its last run silent.
  bool Quiet() const { return queue_.Empty() && silent_; }

 private:
  bool Queue(int64_t frame, EventKind kind, uint8_t key = 0, uint8_t value = 0, uint16_t amount = 0);
  bool QueueController(int64_t frame, uint8_t controller, uint8_t value);
  void Apply(const TimedEvent& event);
  void ApplySettings(const MidiSettings& settings);
  void SetGlobal(int parameter, int value);
  void QuickRelease();
  void EndQuickRelease();
  void ApplyBend();
  void ApplyDue();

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
  int tuningOffset_ = 0;  // tenths of a cent on every tuning attribute
  // Registered parameter selection (controllers 101 and 100) and the range being entered.
  uint8_t rpnMsb_ = 127, rpnLsb_ = 127;
  int rangeSemitones_ = 2, rangeCents_ = 0;
};
