// `tickhost play FILE.mid`: a MIDI file compiled before playing into a fixed list of events at
// their frames, played by the MIDI player from inside the audio callback in the runs RenderMidi
// renders, so that what is heard is, sample for sample, what `render FILE.mid` writes.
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

#include "formats/midi_file.h"
#include "hostkit/machine_library.h"
#include "hostkit/machine_output.h"
#include "hostkit/midi_player.h"
#include "tickhost/midi_render.h"
#include "tickhost/play/play_engine.h"
#include "tickhost/renderer.h"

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
// order RenderMidi queues them: a tuning message before the channel messages of its tick.
MidiScript ScriptFromMidi(const MidiFile& file, const MidiRenderSettings& settings, const std::string& label,
                          double gainDb, bool loop);

// Where --start points in a MIDI file: seconds from its start, up to its length as the message
// shows it (its end included: only the release tail plays). False with a message otherwise.
bool MidiStartFrame(const std::string& text, const MidiScript& script, int64_t* frame, std::string* error);

// The quarter notes from a file's start to a time, counted from 1, through its tempo map; -1 for
// SMPTE time, which has no beats.
double MidiBeat(const MidiFile& file, double seconds);

// One machine playing a script, a run at a time.
class MidiLane {
 public:
  // [control thread] The machine and its player; false with a message.
  bool Init(const MachineLibrary& library, const MidiScript* script, std::string* error);
  // [any thread] no allocation, no lock, no I/O. The next run into out (kMachineBlock floats),
  // at ±32768 full scale; its length, 0 once the tail has died away or reached its limit.
  int Next(float* out);
  // [control thread] Plays silently up to frame of the file (within its length).
  void SkipTo(int64_t frame);
  // The frame of the file the next run starts at; the file's length in the tail.
  int64_t FileFrame() const;
  bool InTail() const { return inTail_; }
  bool Done() const { return done_; }
  bool TailCut() const { return tailCut_; }  // done at the tail's limit rather than quiet
  const MidiScript& Script() const { return *script_; }

 private:
  void QueueDue();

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

// What the control thread sees of a MIDI file playing.
struct MidiPosition : PlayProgress {
  int64_t fileFrame = 0;  // where in the file the sound is
};

class MidiPlayEngine : public PlayTransport {
 public:
  MidiPlayEngine() = default;
  ~MidiPlayEngine();
  MidiPlayEngine(const MidiPlayEngine&) = delete;
  MidiPlayEngine& operator=(const MidiPlayEngine&) = delete;

  // [control thread, before the audio starts] The script played from startFrame; false with a message.
  bool Init(const MachineLibrary& library, std::unique_ptr<MidiScript> script, int64_t startFrame,
            std::string* error);
  // [audio thread] no allocation, no lock, no I/O; as PlayEngine::Process.
  void Process(float* out, int frames, int channels);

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
  void NextBlock();
  void TakeOver();
  float FadingSample();

  int32_t sampleRate_ = 0;
  Owned* owned_ = nullptr;  // the audio thread's
  float block_[kMachineBlock] = {};
  int blockSize_ = 0;
  int blockRead_ = 0;
  bool done_ = false;
  Owned* fading_ = nullptr;  // the lane taken over from, fading out; retired once silent
  int fadeFrames_ = 1;
  int fadeLeft_ = 0;
  float fadeBlock_[kMachineBlock] = {};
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
