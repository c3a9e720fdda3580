// A lane played from inside the audio callback: the one loop that delivers a lane's blocks to the
// sound card, for a song's and a MIDI file's player alike, each with its own takeover rules as
// hooks at the blocks. The control thread talks to a player only through atomics: commands go in,
// the position and the level come out. One control thread and one audio thread; neither ever waits
// for the other.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "conductor/performance.h"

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

// The callback's loop over the lanes a player hands it.
class LanePlayer : public PlayTransport {
 public:
  // [audio thread] no allocation, no lock, no I/O. Fills frames frames of channels interleaved
  // samples, every channel the same; silence until Start, while paused and once finished.
  void Process(float* out, int frames, int channels);

 protected:
  // [audio thread] Before each block: the player's takeover rules; the lane the block comes from.
  virtual Lane& BeforeBlock() = 0;
  // [audio thread] After each block: what the player tells of its place.
  virtual void AfterBlock(const Lane&) {}
  // [audio thread] While mixing_: added to each sample delivered, on the output's scale.
  virtual float MixSample() { return 0.0f; }
  bool mixing_ = false;

 private:
  void NextBlock();

  float block_[kLaneBlockMax] = {};
  float scale_ = 0.0f;  // the lane's, whose block this is
  int blockSize_ = 0;   // samples in block_
  int blockRead_ = 0;   // of them delivered
  bool done_ = false;
};
