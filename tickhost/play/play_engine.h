// The player's real-time half: a machine driven by a script from inside the audio callback, in the
// host's calling order and with the Render calls RenderSong makes (each tick's samples in host
// blocks), so that what is heard is, sample for sample, what `render` writes. The control thread
// talks to it only through atomics: commands (pause, jump, a new script) go in, the position and
// the level come out, and a replaced script comes back to be freed there. One control thread and
// one audio thread; neither ever waits for the other.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/machine_library.h"
#include "tickhost/play/play_script.h"
#include "tickhost/renderer.h"

struct PlaySettings {
  bool loop = false;               // the order list again from the start at its end
  int64_t startStep = 0;           // where playing begins
  double tailLimitSeconds = 30.0;  // the longest release tail after the last row
};

// What the control thread sees of either player's output, read from its atomics.
struct PlayProgress {
  int64_t playedSamples = 0;  // samples delivered since Start, pauses not counted
  bool tail = false;          // after the end: the release tail
  bool finished = false;      // the tail has died away or reached its limit
  bool tailCut = false;       // finished at the limit while still sounding, as render reports it
};

// What a song's and a MIDI file's player share between their two threads: Start and pause go in;
// the samples delivered, the peaks, the stage and the callbacks come out.
class PlayTransport {
 public:
  // [control thread] Playing begins with the next callback.
  void Start() { started_.store(true, std::memory_order_release); }
  void SetPaused(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
  bool Paused() const { return paused_.load(std::memory_order_relaxed); }
  // The peak of the output since the last call, on the output's scale (1.0: full scale).
  float TakePeak() { return peak_.exchange(0.0f, std::memory_order_relaxed); }
  // The peak of everything delivered.
  float OverallPeak() const { return overallPeak_.load(std::memory_order_relaxed); }
  int64_t CallbackCount() const { return callbacks_.load(std::memory_order_relaxed); }

 protected:
  enum Stage : int { kPlayingStage = 0, kTailStage = 1, kFinishedStage = 2 };

  // [audio thread] Counts the callback; true, with all total samples of out silent, when there is
  // nothing to play: before Start, while paused and once drained.
  bool Idle(float* out, size_t total, bool drained);
  // [audio thread] x into every channel of the frame, delivered.
  void Deliver(float* out, int frame, int channels, float x) {
    runPeak_ = std::max(runPeak_, std::fabs(x));
    for (int c = 0; c < channels; ++c) out[static_cast<size_t>(frame) * channels + c] = x;
    ++played_;
  }
  // [audio thread] Tells the control thread what this callback delivered.
  void Publish();
  void SetStage(Stage stage) { stage_.store(stage, std::memory_order_release); }
  // [audio thread] Before the finished stage: whether the tail reached its limit still sounding.
  void SetTailCut(bool cut) { tailCut_.store(cut, std::memory_order_relaxed); }

  void ReadProgress(PlayProgress* progress) const;

 private:
  int64_t played_ = 0;    // the audio thread's
  float runPeak_ = 0.0f;  // the audio thread's: the peak of the callback so far
  std::atomic<bool> started_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int64_t> playedOut_{0};
  std::atomic<int> stage_{kPlayingStage};
  std::atomic<bool> tailCut_{false};
  std::atomic<float> peak_{0.0f};
  std::atomic<float> overallPeak_{0.0f};
  std::atomic<int64_t> callbacks_{0};
};

struct PlayPosition : PlayProgress {
  int section = 0;  // the section playing; the script's section count once in the tail
  int row = 0;
  int64_t songSample = 0;  // where in the song the sound is; the song's length in the tail
};

// Where a script handed over took over.
enum class Takeover : int {
  kSamePlace,   // at the next row of the one before, or after its last row from the tail
  kNearest,     // the new song ends before that place: at its nearest row instead
  kTailPlaysOn  // in the tail, the new song ends before it: the tail plays on
};

// The line play prints when the script took over at step (the script's step count in the tail).
std::string TakeoverNews(const PlayScript& script, int64_t step, Takeover how);

class PlayEngine : public PlayTransport {
 public:
  PlayEngine() = default;
  ~PlayEngine();
  PlayEngine(const PlayEngine&) = delete;
  PlayEngine& operator=(const PlayEngine&) = delete;

  // [control thread, before the audio starts] Creates and sets up the machine for the script.
  // False with a message when the library gives no machine.
  bool Init(const MachineLibrary& library, std::unique_ptr<PlayScript> script, const PlaySettings& settings,
            std::string* error);

  // [audio thread] no allocation, no lock, no I/O. Fills frames frames of channels interleaved
  // samples, every channel the same; silence until Start, while paused and once finished.
  void Process(float* out, int frames, int channels);

  // [control thread] Moves by sections (negative: back) at the next row.
  void Jump(int sections) { jump_.fetch_add(sections, std::memory_order_relaxed); }
  // Hands over a new script of the same machine and rate; it takes over at the next row, from the
  // same section and row, or at the nearest row when the new song ends before that; in the tail at
  // the next block, playing on from after the old song's last row where the new one goes on. A
  // script handed over earlier and not yet taken is freed here.
  void Replace(std::unique_ptr<PlayScript> script);
  // How many scripts the callback has taken over, and the step the last one began at.
  int Replacements() const { return replacements_.load(std::memory_order_acquire); }
  int64_t ReplacedAtStep() const { return replacedAt_.load(std::memory_order_relaxed); }
  Takeover ReplacedHow() const { return static_cast<Takeover>(replacedHow_.load(std::memory_order_relaxed)); }
  // Frees the scripts the callback has let go of.
  void Reclaim();

  PlayPosition Position() const;
  // The script the callback plays; for the control thread to read names and lengths from, valid
  // until the next Reclaim.
  const PlayScript& Current() const { return *current_.load(std::memory_order_acquire); }
  int32_t SampleRate() const { return timing_.sampleRate; }

 private:
  void NextBlock();
  void StartTick();
  void TakeReplacement();
  void LeaveTail();
  void ApplyJump();
  void SwitchTo(PlayScript* script);
  void PublishPosition();

  MachineHandle machine_;
  TimingInfo timing_{};
  PlaySettings settings_;
  int64_t tailLimit_ = 0;

  // The audio thread's own state.
  PlayScript* script_ = nullptr;
  int64_t step_ = 0;       // the next step to start
  int32_t tickLeft_ = 0;   // samples of the current tick not yet rendered
  bool firstTick_ = true;  // the next tick carries the defaults
  bool inTail_ = false;
  bool done_ = false;
  int64_t tailDone_ = 0;
  int section_ = 0;
  int row_ = 0;
  float block_[kHostBlockSize] = {};
  int blockSize_ = 0;                 // samples in block_
  int blockRead_ = 0;                 // of them delivered
  std::vector<uint8_t> firstValues_;  // the first step played, with the defaults

  // The handoff. pending_: control to audio; retired_: audio to control; current_: the script
  // playing, for the control thread to read.
  std::atomic<PlayScript*> pending_{nullptr};
  std::atomic<PlayScript*> retired_{nullptr};
  std::atomic<PlayScript*> current_{nullptr};
  std::atomic<int> jump_{0};
  std::atomic<int> replacements_{0};
  std::atomic<int64_t> replacedAt_{0};
  std::atomic<int> replacedHow_{0};
  std::atomic<uint64_t> place_{0};  // section << 32 | row, so that both are read together
  std::atomic<int64_t> songSample_{0};
};
