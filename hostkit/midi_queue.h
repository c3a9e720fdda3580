// The MIDI player's events on the machine's timeline, kept in frame order until the machine
// reaches them: a fixed ring, filled in the order the host delivers, so it never allocates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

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
  // The last places take only the events that end sound (a note-off, a pedal rising, a panic, the
  // transport's stop), so that a flood of others never crowds them out. While the queue is that
  // full, one that repeats an ending queued since the last other event is left out: it would
  // change nothing, and so at most one of each (a note-off per key) ever needs a place there.
  static constexpr int kReserve = 256;

  bool Empty() const { return count_ == 0; }
  // No room for anything but the endings.
  bool Full() const { return count_ >= kCapacity - kReserve; }
  int Count() const { return count_; }
  const TimedEvent& Front() const { return events_[head_]; }
  const TimedEvent& At(int k) const { return events_[(head_ + k) % kCapacity]; }
  void Pop() {
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  // Keeps frame order even for a host that sends events out of order; false when the event is
  // dropped (only other events, and only while Full()).
  bool Push(TimedEvent e) {
    const int ending = Ending(e);
    if (Full()) {
      if (ending < 0) {
        return false;
      }
      if (endingQueued_[ending]) {
        return true;
      }
    }
    if (ending < 0) {
      std::fill(std::begin(endingQueued_), std::end(endingQueued_), false);
    } else {
      endingQueued_[ending] = true;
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
    std::fill(std::begin(endingQueued_), std::end(endingQueued_), false);
  }

 private:
  // The ending's place in endingQueued_, or -1 for an event that does not end sound.
  static int Ending(const TimedEvent& e) {
    switch (e.kind) {
      case EventKind::kNoteOff: return e.key & 0x7F;
      case EventKind::kSustain: return e.value == 0 ? kSustainUp : -1;
      case EventKind::kLegatoPedal: return e.value == 0 ? kLegatoUp : -1;
      case EventKind::kAllNotesOff: return kNotesOff;
      case EventKind::kAllSoundOff: return kSoundOff;
      case EventKind::kResetControllers: return kReset;
      case EventKind::kTransportStop: return kStop;
      default: return -1;
    }
  }

  // The endings after the 128 keys' note-offs.
  enum : int { kSustainUp = 128, kLegatoUp, kNotesOff, kSoundOff, kReset, kStop, kEndings };
  static_assert(kReserve >= kEndings);

  TimedEvent events_[kCapacity];
  int head_ = 0;
  int count_ = 0;
  int64_t lastFrame_ = INT64_MIN;
  bool endingQueued_[kEndings] = {};  // queued since the last event that is not an ending
};
