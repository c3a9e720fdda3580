#include "tickhost/play/midi_play.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

static_assert(std::atomic<void*>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

namespace {

constexpr int kCatchUpRounds = 4;
constexpr double kFadeSeconds = 0.005;  // a lane taken over from fades out over this

}  // namespace

double MidiBeat(const MidiFile& file, double seconds) {
  if (file.smpte || file.ticksPerQuarter <= 0) return -1.0;
  double fromSeconds = 0.0;
  double fromQuarters = 0.0;
  double microseconds = static_cast<double>(kDefaultMicrosecondsPerQuarter);
  for (size_t k = 0; k < file.tempos.size() && k < file.tempoSeconds.size() && file.tempoSeconds[k] <= seconds;
       ++k) {
    fromQuarters += (file.tempoSeconds[k] - fromSeconds) * 1e6 / microseconds;
    fromSeconds = file.tempoSeconds[k];
    microseconds = std::max<uint32_t>(file.tempos[k].microsecondsPerQuarter, 1);
  }
  return 1.0 + fromQuarters + (seconds - fromSeconds) * 1e6 / microseconds;
}

MidiPlayEngine::~MidiPlayEngine() {
  delete pending_.exchange(nullptr);
  delete retired_.exchange(nullptr);
  delete fading_;
  delete owned_;
}

bool MidiPlayEngine::Init(const MachineLibrary& library, std::unique_ptr<MidiScript> script, int64_t startFrame,
                          std::string* error) {
  sampleRate_ = script->sampleRate;
  fadeFrames_ = std::max(1, static_cast<int>(sampleRate_ * kFadeSeconds));
  auto owned = std::make_unique<Owned>();
  owned->script = std::move(script);
  if (!owned->lane.Init(library, owned->script.get(), error)) return false;
  owned->lane.SkipTo(startFrame);
  fileFrame_.store(owned->lane.Place(), std::memory_order_relaxed);
  owned_ = owned.release();
  newest_ = owned_;
  current_.store(owned_, std::memory_order_release);
  return true;
}

bool MidiPlayEngine::Prepare(const MachineLibrary& library, std::unique_ptr<MidiScript> script, int64_t frame,
                             bool follow, std::string* error) {
  auto owned = std::make_unique<Owned>();
  owned->script = script ? std::move(script) : std::make_unique<MidiScript>(*newest_->script);
  if (!owned->lane.Init(library, owned->script.get(), error)) return false;
  const int64_t length = owned->script->songFrames;
  int64_t takeAt = -1;
  if (owned->script->loop && length > 0) frame = ((frame % length) + length) % length;
  owned->lane.SkipTo(std::clamp<int64_t>(frame, 0, length));
  if (follow) {
    // The callback has played on meanwhile: catch up with it, a little ahead so that it reaches
    // the lane's place (within a control round) rather than the lane its. Near the end, or when
    // the catching up does not, it is taken where it is: a step back of that time.
    const int64_t ahead = sampleRate_ / 10;
    for (int round = 0; round < kCatchUpRounds; ++round) {
      const int64_t now = Position().fileFrame;
      if (owned->lane.InTail() || owned->lane.Place() >= now + ahead / 2 || now + ahead >= length) break;
      owned->lane.SkipTo(now + ahead);
    }
    takeAt = owned->lane.Place();
  }
  owned->serial = ++newestSerial_;
  newestFrame_ = owned->lane.Place();
  newest_ = owned.get();
  // Read by the callback before it takes the lane, which it touches only once it owns it.
  takeAt_.store(takeAt, std::memory_order_relaxed);
  delete pending_.exchange(owned.release(), std::memory_order_acq_rel);
  return true;
}

bool MidiPlayEngine::JumpBy(const MachineLibrary& library, int64_t frames, std::string* error) {
  // The callback tells the place of a lane it took before the lane's serial.
  const bool taken = takenSerial_.load(std::memory_order_acquire) == newestSerial_;
  const int64_t from = taken ? Position().fileFrame : newestFrame_;
  return Prepare(library, nullptr, from + frames, false, error);
}

void MidiPlayEngine::Reclaim() { delete retired_.exchange(nullptr, std::memory_order_acq_rel); }

const MidiScript& MidiPlayEngine::Current() const { return *current_.load(std::memory_order_acquire)->script; }

MidiPosition MidiPlayEngine::Position() const {
  MidiPosition position;
  ReadProgress(&position);
  position.fileFrame = fileFrame_.load(std::memory_order_relaxed);
  return position;
}

Lane& MidiPlayEngine::BeforeBlock() {
  TakeOver();
  fileFrame_.store(owned_->lane.Place(), std::memory_order_relaxed);
  return owned_->lane;
}

float MidiPlayEngine::MixSample() {
  if (fadeRead_ == fadeSize_) {
    fadeSize_ = fading_->lane.Next(fadeBlock_);
    fadeRead_ = 0;
  }
  float x = 0.0f;
  if (fadeRead_ < fadeSize_) {
    const float level = static_cast<float>(fadeLeft_) / static_cast<float>(fadeFrames_);
    x = fadeBlock_[fadeRead_++] * fading_->script->outputScale * level;
  }
  if (--fadeLeft_ <= 0 || fadeSize_ == 0) {
    retired_.store(fading_, std::memory_order_release);  // empty: TakeOver waited for it
    fading_ = nullptr;
    mixing_ = false;
  }
  return x;
}

void MidiPlayEngine::TakeOver() {
  // The lane before must have faded and been freed, or it would be lost.
  if (fading_ != nullptr || retired_.load(std::memory_order_acquire) != nullptr) return;
  Owned* fresh = pending_.load(std::memory_order_acquire);
  if (fresh == nullptr) return;
  const int64_t takeAt = takeAt_.load(std::memory_order_relaxed);
  if (takeAt >= 0 && !owned_->lane.InTail() && owned_->lane.Place() < takeAt) return;
  // Only this thread empties the slot, and only the lane it saw: one handed over meanwhile (and
  // the one it saw freed) waits for the next run.
  if (!pending_.compare_exchange_strong(fresh, nullptr, std::memory_order_acq_rel)) return;
  // The lane let go of fades out under the new one rather than stopping with a click.
  fading_ = owned_;
  mixing_ = true;
  fadeLeft_ = fadeFrames_;
  fadeSize_ = fadeRead_ = 0;
  owned_ = fresh;
  current_.store(fresh, std::memory_order_release);
  fileFrame_.store(fresh->lane.Place(), std::memory_order_relaxed);
  takenSerial_.store(fresh->serial, std::memory_order_release);
  replacements_.fetch_add(1, std::memory_order_release);
}
