/*
 * Assigns keys to a fixed set of voice slots and tells the sink which voice to play, glide or
 * release. A slot goes from free to held, perhaps to sustained, then to released, and is free
 * again only once MachineSilent reports silence. One counter stamps starts and releases, so no two
 * stamps tie when the oldest or newest slot is sought.
 */
#include "hostkit/note_player.h"

#include <algorithm>

#include "hostkit/midi_map.h"

// Polyphony and the legato control keep their values.
void NotePlayer::Reset() {
  for (Slot& s : slots_) {
    s = Slot{};
  }
  sustain_ = false;
  legatoPedal_ = false;
  transpose_ = 0;
  clock_ = 0;
  anyReleased_ = false;
}

int NotePlayer::Choose(int key) const {
  int free = -1, oldestReleased = -1, oldestSounding = -1;
  for (int v = 0; v < polyphony_; ++v) {
    const Slot& s = slots_[v];
    if (Sounding(s) && s.key == key) {
      return v;
    }
    if (s.state == State::kFree) {
      if (free < 0) free = v;
    } else if (s.state == State::kReleased) {
      if (oldestReleased < 0 || s.released < slots_[oldestReleased].released) oldestReleased = v;
    } else if (oldestSounding < 0 || s.started < slots_[oldestSounding].started) {
      oldestSounding = v;
    }
  }
  // With at least one voice in use this never yields -1, as a slot is free, released or a
  // candidate for oldestSounding.
  if (free >= 0) return free;
  return oldestReleased >= 0 ? oldestReleased : oldestSounding;
}

int NotePlayer::NewestHeld() const {
  int newest = -1;
  for (int v = 0; v < polyphony_; ++v) {
    if (Sounding(slots_[v]) && (newest < 0 || slots_[v].started > slots_[newest].started)) {
      newest = v;
    }
  }
  return newest;
}

void NotePlayer::NoteOn(int key, int velocity) {
  const int note = key + transpose_;
  if (!HasNoteByte(note)) {
    return;
  }
  const int held = (legatoControl_ || legatoPedal_) ? NewestHeld() : -1;
  const int v = held >= 0 ? held : Choose(key);
  if (held >= 0) {
    sink_->Glide(v, NoteByte(note));
  } else {
    sink_->Play(v, NoteByte(note), MachineVelocity(velocity));
  }
  slots_[v].state = State::kHeld;
  // The key is stored without the transpose, so a note-off still matches after the transpose
  // changes. A glide overwrites it: after 60 glides to 64, note-off 60 finds nothing and note-off
  // 64 releases the voice.
  slots_[v].key = key;
  slots_[v].started = ++clock_;
}

void NotePlayer::ReleaseSlot(int voice) {
  sink_->Release(voice);
  slots_[voice].state = State::kReleased;
  slots_[voice].released = ++clock_;
  anyReleased_ = true;
}

void NotePlayer::NoteOff(int key) {
  for (int v = 0; v < kVoiceSlots; ++v) {
    if (slots_[v].state == State::kHeld && slots_[v].key == key) {
      if (sustain_) {
        slots_[v].state = State::kSustained;
      } else {
        ReleaseSlot(v);
      }
    }
  }
}

void NotePlayer::SetSustain(bool down) {
  sustain_ = down;
  if (down) {
    return;
  }
  for (int v = 0; v < kVoiceSlots; ++v) {
    if (slots_[v].state == State::kSustained) {
      ReleaseSlot(v);
    }
  }
}

void NotePlayer::SetPolyphony(int voices) {
  // A request for 0 becomes 1, which Choose relies on.
  polyphony_ = std::clamp(voices, 1, kVoiceSlots);
  for (int v = polyphony_; v < kVoiceSlots; ++v) {
    if (Sounding(slots_[v])) {
      ReleaseSlot(v);
    }
  }
}

void NotePlayer::ReleaseAll() {
  sink_->ReleaseAll();
  for (Slot& s : slots_) {
    if (s.state != State::kFree) {
      s.state = State::kReleased;
      // Voices already released are stamped again, so slot order decides which is reused first.
      s.released = ++clock_;
      anyReleased_ = true;
    }
  }
  sustain_ = false;
}

void NotePlayer::MachineSilent() {
  if (!anyReleased_) {
    return;  // an idle machine reports silence at every call
  }
  anyReleased_ = false;
  for (Slot& s : slots_) {
    if (s.state == State::kReleased) {
      s.state = State::kFree;
    }
  }
}
