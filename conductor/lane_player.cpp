#include "conductor/lane_player.h"

// The handoff must not fall back to a hidden lock on any platform it is built for.
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free &&
              std::atomic<void*>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);

namespace {

// Raises an atomic maximum; only the audio thread raises it, the control thread may reset it.
void RaiseTo(std::atomic<float>& at, float value) {
  float seen = at.load(std::memory_order_relaxed);
  while (value > seen && !at.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

bool PlayTransport::Idle(float* out, size_t total, bool drained) {
  callbacks_.fetch_add(1, std::memory_order_relaxed);
  runPeak_ = 0.0f;
  if (started_.load(std::memory_order_acquire) && !paused_.load(std::memory_order_relaxed) && !drained)
    return false;
  std::fill(out, out + total, 0.0f);
  return true;
}

void PlayTransport::Publish() {
  playedOut_.store(played_, std::memory_order_relaxed);
  RaiseTo(peak_, runPeak_);
  RaiseTo(overallPeak_, runPeak_);
}

void PlayTransport::ReadProgress(PlayProgress* progress) const {
  progress->playedSamples = playedOut_.load(std::memory_order_relaxed);
  const int stage = stage_.load(std::memory_order_acquire);
  progress->tail = stage >= kTailStage;
  progress->finished = stage == kFinishedStage;
  progress->tailCut = progress->finished && tailCut_.load(std::memory_order_relaxed);
}

void LanePlayer::Process(float* out, int frames, int channels) {
  const size_t total = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  if (Idle(out, total, done_ && blockRead_ == blockSize_)) return;
  for (int frame = 0; frame < frames; ++frame) {
    // A block may be empty: a tail limit shorter than a sample renders none.
    while (blockRead_ == blockSize_ && !done_) NextBlock();
    if (blockRead_ == blockSize_) {
      std::fill(out + static_cast<size_t>(frame) * channels, out + total, 0.0f);
      break;
    }
    float x = block_[blockRead_++] * scale_;
    if (mixing_) x += MixSample();
    Deliver(out, frame, channels, x);
  }
  Publish();
  if (done_ && blockRead_ == blockSize_) SetStage(kFinishedStage);
}

void LanePlayer::NextBlock() {
  Lane& lane = BeforeBlock();
  scale_ = lane.OutputScale();  // a lane taken over brings its own
  blockSize_ = lane.Next(block_);
  blockRead_ = 0;
  AfterBlock(lane);
  SetStage(lane.InTail() ? kTailStage : kPlayingStage);
  if (lane.Done()) {
    SetTailCut(lane.TailCut());
    done_ = true;
  }
}
