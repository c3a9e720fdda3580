#include "tickhost/play/play_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The handoff must not fall back to a hidden lock on any platform it is built for.
static_assert(std::atomic<PlayScript*>::is_always_lock_free && std::atomic<float>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);

namespace {

uint64_t Place(int section, int row) {
  return static_cast<uint64_t>(static_cast<uint32_t>(section)) << 32 | static_cast<uint32_t>(row);
}

// Raises an atomic maximum; only the audio thread raises it, the control thread may reset it.
void RaiseTo(std::atomic<float>& at, float value) {
  float seen = at.load(std::memory_order_relaxed);
  while (value > seen && !at.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

std::string TakeoverNews(const PlayScript& script, int64_t step, Takeover how) {
  const std::string read = script.label + ": read again; ";
  int section = 0;
  int row = 0;
  script.PlaceOf(step, &section, &row);
  if (how == Takeover::kTailPlaysOn || section >= static_cast<int>(script.sections.size()))
    return read + "the song ends before the release tail, which plays on";
  return read + (how == Takeover::kNearest ? "the song now ends before the place playing; " : "") +
         "playing on from pattern " + std::to_string(section + 1) + " (" +
         script.sections[static_cast<size_t>(section)].name + ") row " + std::to_string(row);
}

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

PlayEngine::~PlayEngine() {
  machine_.reset();
  delete pending_.exchange(nullptr);
  delete retired_.exchange(nullptr);
  delete script_;
}

bool PlayEngine::Init(const MachineLibrary& library, std::unique_ptr<PlayScript> script,
                      const PlaySettings& settings, std::string* error) {
  settings_ = settings;
  timing_ = TimingInfo{0, 0, script->sampleRate, script->song.SamplesPerTick(script->sampleRate)};
  machine_ = StartMachine(library, script->song, &timing_);
  if (!machine_) {
    *error = library.path + ": CreateMachine returned no machine";
    return false;
  }
  tailLimit_ = static_cast<int64_t>(settings.tailLimitSeconds * script->sampleRate);
  step_ = std::clamp<int64_t>(settings.startStep, 0, script->StepCount());
  if (step_ < script->StepCount()) {
    const uint8_t* values = script->steps[static_cast<size_t>(step_)];
    firstValues_.assign(values, values + script->song.tickStride);
    script->defaults.Fill(firstValues_.data());
  }
  songSample_.store(
      step_ < script->StepCount() ? script->stepStarts[static_cast<size_t>(step_)] : script->songSamples,
      std::memory_order_relaxed);
  script_ = script.release();
  current_.store(script_, std::memory_order_release);
  PublishPosition();
  return true;
}

void PlayEngine::Replace(std::unique_ptr<PlayScript> script) {
  // Either the callback took the one before (and nothing comes back) or it is returned here.
  delete pending_.exchange(script.release(), std::memory_order_acq_rel);
}

void PlayEngine::Reclaim() { delete retired_.exchange(nullptr, std::memory_order_acq_rel); }

PlayPosition PlayEngine::Position() const {
  PlayPosition position;
  ReadProgress(&position);
  const uint64_t place = place_.load(std::memory_order_relaxed);
  position.section = static_cast<int>(place >> 32);
  position.row = static_cast<int>(place & 0xffffffffu);
  position.songSample = songSample_.load(std::memory_order_relaxed);
  return position;
}

void PlayEngine::Process(float* out, int frames, int channels) {
  const size_t total = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  if (Idle(out, total, done_ && blockRead_ == blockSize_)) return;
  for (int frame = 0; frame < frames; ++frame) {
    // A block may be empty: a tail limit shorter than a sample renders none.
    while (blockRead_ == blockSize_ && !done_) NextBlock();
    if (blockRead_ == blockSize_) {
      std::fill(out + static_cast<size_t>(frame) * channels, out + total, 0.0f);
      break;
    }
    Deliver(out, frame, channels, block_[blockRead_++] * script_->outputScale);
  }
  Publish();
  if (done_ && blockRead_ == blockSize_) SetStage(kFinishedStage);
}

// Renders the next host block, as RenderSong does: each tick's samples in blocks of at most
// kHostBlockSize, then the tail in such blocks until the machine reports silence.
void PlayEngine::NextBlock() {
  // In the tail there are no ticks; a jump back into the song, or a song that goes on past the
  // old one's end, is taken at a block. Not before the first tick, which must carry the defaults.
  if (inTail_ && !firstTick_ && pending_.load(std::memory_order_relaxed) != nullptr) TakeReplacement();
  if (inTail_ && !firstTick_ && jump_.load(std::memory_order_relaxed) != 0) ApplyJump();
  if (!inTail_ && tickLeft_ == 0) StartTick();
  int n = 0;
  if (!inTail_) {
    // StartTick has moved step_ on past the step playing.
    const size_t at = static_cast<size_t>(step_ - 1);
    songSample_.store(script_->stepStarts[at] + script_->stepSamples[at] - tickLeft_, std::memory_order_relaxed);
    n = std::min(tickLeft_, kHostBlockSize);
    tickLeft_ -= n;
  } else {
    songSample_.store(script_->songSamples, std::memory_order_relaxed);
    n = static_cast<int>(std::min<int64_t>(kHostBlockSize, tailLimit_ - tailDone_));
    tailDone_ += n;
  }
  const bool sounding = n > 0 && machine_->Render(block_, n, 0);
  if (!sounding) std::fill(block_, block_ + n, 0.0f);
  // The tail ends with the first block the machine calls silent, which is delivered as silence,
  // or at the limit, which cuts it as RenderSong does: a limit of no samples cuts it at once.
  if (inTail_ && (n == 0 || !sounding || tailDone_ >= tailLimit_)) {
    done_ = true;
    SetTailCut(n == 0 || sounding);
  }
  blockSize_ = n;
  blockRead_ = 0;
}

void PlayEngine::StartTick() {
  if (!firstTick_) {
    TakeReplacement();
    ApplyJump();
  }
  if (step_ >= script_->StepCount() && settings_.loop) step_ = 0;
  if (step_ >= script_->StepCount()) {
    machine_->StopAll();
    inTail_ = true;
    section_ = static_cast<int>(script_->sections.size());
    row_ = 0;
    SetStage(kTailStage);
    PublishPosition();
    return;
  }
  const size_t at = static_cast<size_t>(step_);
  WriteTickValues(machine_.get(), script_->song, firstTick_ ? firstValues_.data() : script_->steps[at]);
  firstTick_ = false;
  tickLeft_ = script_->stepSamples[at];
  // The section and row of the step, found from the section before (steps only move forward, or
  // jump to a section's start).
  while (section_ + 1 < static_cast<int>(script_->sections.size()) &&
         script_->sections[static_cast<size_t>(section_) + 1].firstStep <= step_) {
    ++section_;
  }
  while (section_ > 0 && script_->sections[static_cast<size_t>(section_)].firstStep > step_) --section_;
  row_ = static_cast<int>(step_ - script_->sections[static_cast<size_t>(section_)].firstStep);
  PublishPosition();
  ++step_;
}

void PlayEngine::TakeReplacement() {
  // The script before must have been freed, or it would be lost.
  if (retired_.load(std::memory_order_acquire) != nullptr) return;
  PlayScript* fresh = pending_.exchange(nullptr, std::memory_order_acq_rel);
  if (fresh == nullptr) return;
  // The next row of the old script, found again in the new one; from the tail, the row after the
  // old song's last, which a longer song goes on with.
  int section = section_;
  int row = row_ + 1;
  const int oldCount = static_cast<int>(script_->sections.size());
  if (inTail_ && oldCount > 0) {
    section = oldCount - 1;
    row = script_->sections.back().rows;
  }
  SwitchTo(fresh);
  const int count = static_cast<int>(script_->sections.size());
  int64_t step = script_->StepAt(section, row);
  Takeover how = Takeover::kSamePlace;
  if (step >= script_->StepCount() && inTail_) {
    how = Takeover::kTailPlaysOn;
  } else if (step >= script_->StepCount() && count > 0) {
    // The song now ends before the place: the same row of the nearest section, or its last.
    section = std::min(section, count - 1);
    row = std::min(row, script_->sections[static_cast<size_t>(section)].rows - 1);
    step = script_->StepAt(section, row);
    how = Takeover::kNearest;
  }
  if (how != Takeover::kTailPlaysOn) {
    step_ = step;
    section_ = std::min(section, std::max(count - 1, 0));
    if (inTail_ && step_ < script_->StepCount()) LeaveTail();
  }
  replacedAt_.store(inTail_ ? script_->StepCount() : step_, std::memory_order_relaxed);
  replacedHow_.store(static_cast<int>(how), std::memory_order_relaxed);
  replacements_.fetch_add(1, std::memory_order_release);
}

void PlayEngine::LeaveTail() {
  inTail_ = false;
  tailDone_ = 0;
  SetStage(kPlayingStage);
}

void PlayEngine::SwitchTo(PlayScript* script) {
  PlayScript* old = script_;
  if (script->song.tracks != old->song.tracks) machine_->SetTrackCount(script->song.tracks);
  if (script->song.attributes != old->song.attributes) {
    std::copy(script->song.attributes.begin(), script->song.attributes.end(), machine_->attributeValues);
    machine_->ApplyAttributes();
  }
  timing_.samplesPerTick = script->song.SamplesPerTick(timing_.sampleRate);
  script_ = script;
  current_.store(script, std::memory_order_release);
  retired_.store(old, std::memory_order_release);
}

void PlayEngine::ApplyJump() {
  const int jump = jump_.exchange(0, std::memory_order_relaxed);
  if (jump == 0) return;
  const int count = static_cast<int>(script_->sections.size());
  int target = section_ + jump;
  if (inTail_ && jump < 0) target = count + jump;  // from the tail, back into the song
  if (settings_.loop && count > 0) target = ((target % count) + count) % count;
  if (target < 0) target = 0;
  step_ = target < count ? script_->sections[static_cast<size_t>(target)].firstStep : script_->StepCount();
  section_ = std::min(std::max(target, 0), std::max(count - 1, 0));
  if (inTail_ && step_ < script_->StepCount()) LeaveTail();
}

void PlayEngine::PublishPosition() { place_.store(Place(section_, row_), std::memory_order_relaxed); }
