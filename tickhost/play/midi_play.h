// `tickhost play FILE.mid`: a MIDI file's lane (conductor/midi_performance.h) played from inside
// the audio callback by the lane player, so that what is heard is, sample for sample, what
// `render FILE.mid` writes.
//
// A place in a MIDI file is the state of every voice and controller there, which only playing the
// file up to it gives; so a jump, --start and a re-read file are played up to their place
// silently on the control thread, on a machine of their own (a lane), which then takes over from
// the audio thread's lane at its next run, the old one fading out over 5 ms. The audio thread
// never waits and never allocates.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conductor/lane_player.h"
#include "conductor/midi_performance.h"
#include "formats/midi_file.h"
#include "hostkit/machine_library.h"

// The quarter notes from a file's start to a time, counted from 1, through its tempo map; -1 for
// SMPTE time, which has no beats.
double MidiBeat(const MidiFile& file, double seconds);

// What the control thread sees of a MIDI file playing.
struct MidiPosition : PlayProgress {
  int64_t fileFrame = 0;  // where in the file the sound is
};

class MidiPlayEngine final : public LanePlayer {
 public:
  MidiPlayEngine() = default;
  ~MidiPlayEngine();
  MidiPlayEngine(const MidiPlayEngine&) = delete;
  MidiPlayEngine& operator=(const MidiPlayEngine&) = delete;

  // [control thread, before the audio starts] The script played from startFrame; false with a message.
  bool Init(const MachineLibrary& library, std::unique_ptr<MidiScript> script, int64_t startFrame,
            std::string* error);

  // [control thread] Plays script (null: the newest, the one handed over last or else the one
  // playing) up to a frame of it on a new lane and hands that over.
  // follow: the callback takes it once its own place reaches the lane's (a file read again goes
  // on at the same time); else at its next run (a jump). False with a message.
  bool Prepare(const MachineLibrary& library, std::unique_ptr<MidiScript> script, int64_t frame, bool follow,
               std::string* error);
  // [control thread] A jump by frames (negative: back) from where the last one goes, while the
  // callback has not taken it yet (keys pressed while a jump is played up to its place add up),
  // else from the callback's place.
  bool JumpBy(const MachineLibrary& library, int64_t frames, std::string* error);
  int Replacements() const { return replacements_.load(std::memory_order_acquire); }
  void Reclaim();  // frees the lanes and scripts the callback has let go of
  MidiPosition Position() const;
  // The script playing, valid until the next Reclaim or Prepare.
  const MidiScript& Current() const;
  int32_t SampleRate() const { return sampleRate_; }

 private:
  // A lane with the script it plays, owned together.
  struct Owned {
    std::unique_ptr<MidiScript> script;
    MidiLane lane;
    int64_t serial = 0;  // counts the lanes handed over
  };
  Lane& BeforeBlock() override;
  float MixSample() override;
  void TakeOver();

  int32_t sampleRate_ = 0;
  Owned* owned_ = nullptr;   // the audio thread's
  Owned* fading_ = nullptr;  // the lane taken over from, fading out; retired once silent
  int fadeFrames_ = 1;
  int fadeLeft_ = 0;
  float fadeBlock_[kLaneBlockMax] = {};
  int fadeSize_ = 0;
  int fadeRead_ = 0;

  std::atomic<Owned*> pending_{nullptr};
  std::atomic<Owned*> retired_{nullptr};
  std::atomic<Owned*> current_{nullptr};
  std::atomic<int64_t> takeAt_{-1};  // the callback's file frame the pending lane waits for; -1: none
  std::atomic<int> replacements_{0};
  std::atomic<int64_t> fileFrame_{0};
  std::atomic<int64_t> takenSerial_{0};  // the serial of the lane the callback plays

  // The control thread's: the lane handed over last (alive until a newer one is), its serial and
  // the file frame it starts at.
  const Owned* newest_ = nullptr;
  int64_t newestSerial_ = 0;
  int64_t newestFrame_ = 0;
};
