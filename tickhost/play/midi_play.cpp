#include "tickhost/play/midi_play.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tickhost/audio_writer.h"

static_assert(std::atomic<void*>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

namespace {

constexpr int kCatchUpRounds = 4;
constexpr double kFadeSeconds = 0.005;  // a lane taken over from fades out over this

}  // namespace

MidiScript ScriptFromMidi(const MidiFile& file, const MidiRenderSettings& settings, const std::string& label,
                          double gainDb, bool loop) {
  MidiScript script;
  script.label = label;
  script.sampleRate = settings.sampleRate;
  script.player = settings.player;
  script.outputScale = OutputScale(gainDb);
  script.tailLimitSeconds = settings.tailLimitSeconds;
  script.loop = loop;
  script.channels = settings.channels;
  script.tuning = settings.tuning;
  script.songFrames = file.Frame(file.endTick, settings.sampleRate);
  size_t tuning = 0;
  const auto tuningsUpTo = [&](uint64_t tick) {
    for (; tuning < file.tunings.size() && file.tunings[tuning].tick <= tick; ++tuning) {
      const MidiFileTuning& t = file.tunings[tuning];
      const MidiPlayEvent event{
          file.Frame(t.tick, settings.sampleRate), {}, 0, static_cast<uint32_t>(script.tunings.size())};
      script.events.push_back(event);
      script.tunings.push_back(t.bytes);
    }
  };
  for (const MidiFileEvent& e : file.events) {
    tuningsUpTo(e.tick);
    if ((settings.channels >> e.Channel() & 1u) == 0) continue;
    MidiPlayEvent event{file.Frame(e.tick, settings.sampleRate), {e.bytes[0], e.bytes[1], e.bytes[2]}, e.size, 0};
    script.events.push_back(event);
  }
  tuningsUpTo(UINT64_MAX);
  return script;
}

bool MidiStartFrame(const std::string& text, const MidiScript& script, int64_t* frame, std::string* error) {
  // The length to the millisecond, rounded up so that the value shown is taken as the end.
  constexpr int64_t kShown = 1000;
  const int64_t shown = (script.songFrames * kShown + script.sampleRate - 1) / script.sampleRate;
  std::string length = std::to_string(shown / kShown) + "." + std::to_string(kShown + shown % kShown).substr(1);
  length.erase(length.find_last_not_of('0') + 1);
  if (length.back() == '.') length.pop_back();
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Half a millisecond over, for a decimal that is not exact in binary.
  if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.0 ||
      seconds > (static_cast<double>(shown) + 0.5) / kShown) {
    *error = "--start " + text + ": expected seconds from 0 to " + length + " into " + script.label;
    return false;
  }
  *frame = std::min(static_cast<int64_t>(std::llround(seconds * script.sampleRate)), script.songFrames);
  return true;
}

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

bool MidiLane::Init(const MachineLibrary& library, const MidiScript* script, std::string* error) {
  machine_.reset(library.createMachine());
  if (!machine_) {
    *error = library.path + ": CreateMachine returned no machine";
    return false;
  }
  player_ = std::make_unique<MidiPlayer>();
  if (!player_->Start(machine_.get(), *library.info, script->sampleRate)) {
    *error = library.path + ": the MIDI player cannot play this machine's parameters";
    return false;
  }
  script_ = script;
  tailLimit_ = static_cast<int64_t>(script->tailLimitSeconds * script->sampleRate);
  player_->SetChannels(script->channels);
  player_->QueueSettings(0, script->player);
  player_->QueueTuning(0, script->tuning);
  return true;
}

// Every event of the next run is queued before it renders, as RenderMidi does; one the full queue
// does not take waits for the next run.
void MidiLane::QueueDue() {
  const std::vector<MidiPlayEvent>& events = script_->events;
  for (; next_ < events.size(); ++next_) {
    const MidiPlayEvent& e = events[next_];
    const int64_t frame = e.frame + offset_;
    if (frame > player_->Frame() + kMachineBlock) break;
    const std::vector<uint8_t>* message = e.size > 0 ? nullptr : &script_->tunings[e.tuning];
    if (!(message == nullptr ? player_->QueueMidi(frame, e.bytes, e.size)
                             : player_->QueueMidi(frame, message->data(), static_cast<uint32_t>(message->size()))))
      break;
  }
}

int MidiLane::Next(float* out) {
  if (done_) return 0;
  if (!inTail_) {
    const int64_t end = offset_ + script_->songFrames;
    QueueDue();
    if (!stopQueued_ && next_ == script_->events.size() && end <= player_->Frame() + kMachineBlock &&
        player_->QueueStop(end)) {
      // The end of the file is a tracker host's stop; looping, the file starts again right there.
      if (script_->loop && script_->songFrames > 0) {
        offset_ = end;
        next_ = 0;
        QueueDue();
      } else {
        stopQueued_ = true;
      }
    }
    const int n = player_->RenderNext(out);
    if (stopQueued_ && player_->Frame() >= end) inTail_ = true;
    return n;
  }
  // The limit first, as RenderMidi counts a cut.
  if (tailDone_ >= tailLimit_ || player_->Quiet()) {
    tailCut_ = tailDone_ >= tailLimit_;
    done_ = true;
    return 0;
  }
  const int n = player_->RenderNext(out);
  const int take = static_cast<int>(std::min<int64_t>(n, tailLimit_ - tailDone_));
  tailDone_ += take;
  return take;
}

int64_t MidiLane::FileFrame() const {
  return inTail_ ? script_->songFrames : std::min(player_->Frame() - offset_, script_->songFrames);
}

void MidiLane::SkipTo(int64_t frame) {
  float scratch[kMachineBlock];
  const int64_t offset = offset_;  // a loop back to the start ends it too
  while (!inTail_ && !done_ && offset_ == offset && player_->Frame() - offset_ < frame) Next(scratch);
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
  fileFrame_.store(owned->lane.FileFrame(), std::memory_order_relaxed);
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
      if (owned->lane.InTail() || owned->lane.FileFrame() >= now + ahead / 2 || now + ahead >= length) break;
      owned->lane.SkipTo(now + ahead);
    }
    takeAt = owned->lane.FileFrame();
  }
  owned->serial = ++newestSerial_;
  newestFrame_ = owned->lane.FileFrame();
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

void MidiPlayEngine::Process(float* out, int frames, int channels) {
  const size_t total = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  if (Idle(out, total, done_ && blockRead_ == blockSize_)) return;
  for (int frame = 0; frame < frames; ++frame) {
    if (blockRead_ == blockSize_) {
      NextBlock();
      if (done_) {
        std::fill(out + static_cast<size_t>(frame) * channels, out + total, 0.0f);
        break;
      }
    }
    float x = block_[blockRead_++] * owned_->script->outputScale;  // a lane taken over brings its own
    if (fading_ != nullptr) x += FadingSample();
    Deliver(out, frame, channels, x);
  }
  Publish();
  if (done_) SetStage(kFinishedStage);
}

void MidiPlayEngine::NextBlock() {
  TakeOver();
  MidiLane& lane = owned_->lane;
  fileFrame_.store(lane.FileFrame(), std::memory_order_relaxed);
  blockSize_ = lane.Next(block_);
  blockRead_ = 0;
  if (lane.InTail()) SetStage(kTailStage);
  if (blockSize_ == 0) {
    SetTailCut(lane.TailCut());
    done_ = true;
  }
}

float MidiPlayEngine::FadingSample() {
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
  }
  return x;
}

void MidiPlayEngine::TakeOver() {
  // The lane before must have faded and been freed, or it would be lost.
  if (fading_ != nullptr || retired_.load(std::memory_order_acquire) != nullptr) return;
  Owned* fresh = pending_.load(std::memory_order_acquire);
  if (fresh == nullptr) return;
  const int64_t takeAt = takeAt_.load(std::memory_order_relaxed);
  if (takeAt >= 0 && !owned_->lane.InTail() && owned_->lane.FileFrame() < takeAt) return;
  // Only this thread empties the slot, and only the lane it saw: one handed over meanwhile (and
  // the one it saw freed) waits for the next run.
  if (!pending_.compare_exchange_strong(fresh, nullptr, std::memory_order_acq_rel)) return;
  // The lane let go of fades out under the new one rather than stopping with a click.
  fading_ = owned_;
  fadeLeft_ = fadeFrames_;
  fadeSize_ = fadeRead_ = 0;
  owned_ = fresh;
  current_.store(fresh, std::memory_order_release);
  fileFrame_.store(fresh->lane.FileFrame(), std::memory_order_relaxed);
  takenSerial_.store(fresh->serial, std::memory_order_release);
  SetStage(fresh->lane.InTail() ? kTailStage : kPlayingStage);
  replacements_.fetch_add(1, std::memory_order_release);
}
