// The MIDI player's events on the machine's timeline, kept in frame order until the machine
// reaches them: a fixed ring, filled in the order the host delivers, so it never allocates.
#pragma once

#include <cstdint>

#include "hostkit/tuning_message.h"
#include "hostkit/voice_driver.h"

// What a front end's controls set: the machine's global parameters and the voice allocation.
struct MidiSettings {
  uint8_t globals[kMaxGlobals];  // one per global parameter of the machine, in its order
  uint8_t polyphony;
  uint8_t legato;
  uint16_t glideMs;
  bool operator==(const MidiSettings&) const = default;
};

enum class EventKind : uint8_t {
  kNoteOn,
  kNoteOff,
  kSustain,      // value: pedal down
  kLegatoPedal,  // value: on
  kAllNotesOff,
  kAllSoundOff,
  kResetControllers,
  kSettings,
  kTransportStop,
  kSoundController,  // key: the global parameter, value: the controller's 0..127
  kPitchBend,        // amount: 0..16383, 8192 in the middle
  kBendRange,        // amount: the range in cents
  kTuning,           // tuning: the new base tuning
  kChannelTuning,    // value: coarse 0..127, 64 in the middle; amount: fine 0..16383, 8192 in the middle
};

struct TimedEvent {
  int64_t frame;
  EventKind kind;
  uint8_t key;
  uint8_t value;  // velocity, or a pedal's state
  uint16_t amount;
  union {
    MidiSettings settings;
    TuningOffsets tuning;
  };
};

class EventQueue {
 public:
  static constexpr int kCapacity = 4096;

  bool Empty() const { return count_ == 0; }
  bool Full() const { return count_ == kCapacity; }
  const TimedEvent& Front() const { return events_[head_]; }
  void Pop() {
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  // Keeps frame order even for a host that sends events out of order; false when full (the event
  // is dropped: more than kCapacity events within one block and the look-ahead).
  bool Push(TimedEvent e) {
    if (count_ == kCapacity) {
      return false;
    }
    if (e.frame < lastFrame_) {
      e.frame = lastFrame_;
    }
    lastFrame_ = e.frame;
    events_[(head_ + count_) % kCapacity] = e;
    ++count_;
    return true;
  }
  void Clear() {
    head_ = count_ = 0;
    lastFrame_ = INT64_MIN;
  }

 private:
  TimedEvent events_[kCapacity];
  int head_ = 0;
  int count_ = 0;
  int64_t lastFrame_ = INT64_MIN;
};
