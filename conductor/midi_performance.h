// A MIDI file as a performance: compiled into a fixed list of events at their frames, the chosen
// channels' messages and the file's tuning messages, with the player's settings; and the lane that
// plays a script through the host kit's MIDI player (the same player as the LV2 plug-in's, so
// that a file sounds as the plug-in plays the same events, without its 32-frame latency), a run at
// a time: every event of a run queued before it renders, a stop at the file's end, the tail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conductor/performance.h"
#include "formats/midi_file.h"
#include "hostkit/machine_library.h"
#include "hostkit/midi_player.h"

struct MidiRenderSettings {
  int32_t sampleRate = 44100;
  double tailLimitSeconds = 30.0;
  uint16_t channels = 0xFFFF;  // bit c: channel c + 1 plays
  MidiSettings player{};
  TuningOffsets tuning{};  // the base tuning; the file's tuning messages replace it
};

// The most samples a MIDI file's render can write.
int64_t LongestMidiRender(const MidiFile& file, const MidiRenderSettings& settings);

struct MidiPlayEvent {
  int64_t frame;
  uint8_t bytes[3];  // a channel message
  uint8_t size;      // its length; 0: the tuning message tunings[tuning] instead
  uint32_t tuning;
};

// Never changed once built; a re-read file becomes a new script.
struct MidiScript {
  std::string label;
  int32_t sampleRate = 0;
  MidiSettings player{};
  float outputScale = 0.0f;  // machine sample to output sample
  double tailLimitSeconds = 30.0;
  bool loop = false;                  // the file again from its start at its end, held notes released there
  uint16_t channels = 0xFFFF;         // as MidiRenderSettings: whose tuning messages count
  TuningOffsets tuning{};             // the base tuning the file starts in
  std::vector<MidiPlayEvent> events;  // the chosen channels' messages and the tuning messages, by frame
  std::vector<std::vector<uint8_t>> tunings;  // the file's tuning messages, F0 to F7
  int64_t songFrames = 0;                     // the file's last end of track
};

// The file's events of the chosen channels and its tuning messages at the settings' rate, in the
// order they are queued: a tuning message before the channel messages of its tick.
MidiScript ScriptFromMidi(const MidiFile& file, const MidiRenderSettings& settings, const std::string& label,
                          double gainDb, bool loop);

// Where --start points in a MIDI file: seconds from its start, up to its length as the message
// shows it (its end included: only the release tail plays). False with a message otherwise.
bool MidiStartFrame(const std::string& text, const MidiScript& script, int64_t* frame, std::string* error);

// One machine playing a script, a run of kMachineBlock frames at a time.
class MidiLane final : public Lane {
 public:
  // [control thread] The machine and its player; false with a message.
  bool Init(const MachineLibrary& library, const MidiScript* script, std::string* error);

  int Next(float* out) override;
  bool InTail() const override { return inTail_; }
  bool Done() const override { return done_; }
  bool TailCut() const override { return tailCut_; }
  bool StepEnded() const override { return true; }
  // The frame of the file the next run starts at; the file's length in the tail.
  int64_t Place() const override;
  int64_t Length() const override { return script_->songFrames; }
  float OutputScale() const override { return script_->outputScale; }
  // Ends early at a loop back to the start.
  void SkipTo(int64_t frame) override;

  const MidiScript& Script() const { return *script_; }

 private:
  void QueueDue();
  bool SongOver() const { return stopQueued_ && player_->Frame() >= offset_ + script_->songFrames; }

  MachineHandle machine_;
  std::unique_ptr<MidiPlayer> player_;  // its event queue is too large for the stack
  const MidiScript* script_ = nullptr;
  size_t next_ = 0;     // the next event to queue
  int64_t offset_ = 0;  // the timeline's frame of the file's start: the loops played before
  bool stopQueued_ = false;
  bool inTail_ = false;
  bool done_ = false;
  bool tailCut_ = false;
  int64_t tailDone_ = 0;
  int64_t tailLimit_ = 0;
};
