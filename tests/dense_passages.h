// Dense passages for the MIDI player, played the same through the plug-in and tickhost: note-ons
// closer together than the machine's 32-frame block, strums, and floods of events in one block,
// each ending in note-offs or a panic. What must hold for every one of them: each event reaches
// the machine within two blocks of its frame (a note's first block, then one more for an event
// that would replace a note not yet started), nothing that ends sound is dropped, and so the
// sound stops within one release of the last ending, and an event after the passage is on time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct DenseMessage {
  int64_t frame;
  uint8_t bytes[3];
};

struct DensePassage {
  std::string name;
  std::vector<DenseMessage> messages;  // in frame order
  uint32_t hostBlock;                  // the plug-in's run() size
  int64_t lastEnding = 0;              // the frame of the last note-off or panic
  int64_t last = 0;                    // the frame of the last message
};

constexpr int64_t kDenseStart = 320;         // frames of silence before a passage
constexpr int64_t kDenseFrames = 12800;      // a passage's length: 200 blocks of 64 frames
constexpr int64_t kLongestLag = 2 * 32 - 1;  // frames an event may wait: a block, then one more
constexpr int kFloodEvents = 5000;

inline void AddMessage(DensePassage& p, int64_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
  p.messages.push_back({frame, {status, data1, data2}});
  const bool ending = (status & 0xF0) == 0x80 || ((status & 0xF0) == 0xB0 && data1 >= 120 && data1 != 122);
  if (ending) p.lastEnding = std::max(p.lastEnding, frame);
  p.last = std::max(p.last, frame);
}

inline void SortMessages(DensePassage& p) {
  std::stable_sort(p.messages.begin(), p.messages.end(),
                   [](const DenseMessage& a, const DenseMessage& b) { return a.frame < b.frame; });
}

// Note-ons every 32 / perBlock frames over 48 keys (so that voices are stolen), each released 40
// frames later; or, with allNotesOff, held until controller 123 ends them all.
inline DensePassage NoteOnsPerBlock(int perBlock, bool allNotesOff) {
  DensePassage p{
      std::to_string(perBlock) + " note-ons per 32 frames" + (allNotesOff ? ", all notes off" : ""), {}, 64};
  const int64_t step = 32 / perBlock;
  for (int64_t n = 0; n * step < kDenseFrames; ++n) {
    const int64_t at = kDenseStart + n * step;
    const uint8_t key = static_cast<uint8_t>(36 + n * 5 % 48);
    AddMessage(p, at, 0x90, key, 100);
    if (!allNotesOff) AddMessage(p, at + 40, 0x80, key, 0);
  }
  if (allNotesOff) AddMessage(p, kDenseStart + kDenseFrames, 0xB0, 123, 0);
  SortMessages(p);
  return p;
}

// Four-note strums, two frames between their notes, 400 a second, each released as the next
// begins; the last ends with controller 123.
inline DensePassage Strums(int32_t rate) {
  DensePassage p{"4-note strums 400 a second", {}, 64};
  const int64_t period = rate / 400;
  const uint8_t chord[] = {0, 4, 7, 12};
  for (int64_t n = 0; n * period < kDenseFrames; ++n) {
    const int64_t at = kDenseStart + n * period;
    const uint8_t root = static_cast<uint8_t>(48 + n % 12);
    for (int k = 0; k < 4; ++k) {
      AddMessage(p, at + 2 * k, 0x90, static_cast<uint8_t>(root + chord[k]), 90);
      if (at + period < kDenseStart + kDenseFrames) {
        AddMessage(p, at + period - 1, 0x80, static_cast<uint8_t>(root + chord[k]), 0);
      }
    }
  }
  AddMessage(p, kDenseStart + kDenseFrames, 0xB0, 123, 0);
  SortMessages(p);
  return p;
}

// A note-on and 4999 controller messages on one frame, in a run of one frame; the next run brings
// all sound off, reset and all notes off.
inline DensePassage ControllerFlood() {
  DensePassage p{"a note-on and 4999 controllers in one frame, then the panics", {}, 1};
  AddMessage(p, kDenseStart, 0x90, 60, 100);
  for (int k = 1; k < kFloodEvents; ++k) AddMessage(p, kDenseStart, 0xB0, 74, static_cast<uint8_t>(k % 128));
  for (uint8_t panic : {120, 121, 123}) AddMessage(p, kDenseStart + 1, 0xB0, panic, 0);
  return p;
}

// 2500 note-ons, each released 10 frames later, all within one run of 64 frames.
inline DensePassage NoteFlood() {
  DensePassage p{"2500 note-ons and their note-offs in one block", {}, 64};
  const int pairs = kFloodEvents / 2;
  const int64_t start = kDenseStart - kDenseStart % 64;
  for (int n = 0; n < pairs; ++n) {
    const int64_t at = start + n * 50 / pairs;
    const uint8_t key = static_cast<uint8_t>(36 + n * 7 % 48);
    AddMessage(p, at, 0x90, key, 100);
    AddMessage(p, at + 10, 0x80, key, 0);
  }
  SortMessages(p);
  return p;
}

inline std::vector<DensePassage> DensePassages(int32_t rate) {
  return {NoteOnsPerBlock(1, false), NoteOnsPerBlock(2, false),
          NoteOnsPerBlock(4, false), NoteOnsPerBlock(32, false),
          NoteOnsPerBlock(32, true), Strums(rate),
          ControllerFlood(),         NoteFlood()};
}

// The last sample that sounds, plus one; 0 for silence.
inline size_t SoundEndIn(const std::vector<float>& samples) {
  size_t end = samples.size();
  while (end > 0 && samples[end - 1] == 0.0f) --end;
  return end;
}
