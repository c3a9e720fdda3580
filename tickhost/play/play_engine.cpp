/*
 * Swaps the script of a playing song without freeing memory in the audio callback. Replace parks a
 * new script in pending_; when the lane allows a change, BeforeBlock has TakeReplacement move it
 * to script_ and current_ and leave the old one in retired_. Reclaim frees that one on the control
 * thread, and until it has, the next takeover waits. After a block the lane's place goes into
 * atomics, from which Position builds its answer.
 */
#include "tickhost/play/play_engine.h"

#include <algorithm>

static_assert(std::atomic<PlayScript*>::is_always_lock_free);

namespace {

// The casts to 32 bits first keep a negative row from spreading its sign over the section. Section
// 2, row 5 gives 2 * 2^32 + 5 = 8589934597.
uint64_t Place(int section, int row) {
  return static_cast<uint64_t>(static_cast<uint32_t>(section)) << 32 | static_cast<uint32_t>(row);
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

PlayEngine::~PlayEngine() {
  delete pending_.exchange(nullptr);
  delete retired_.exchange(nullptr);
  delete script_;
}

bool PlayEngine::Init(const MachineLibrary& library, std::unique_ptr<PlayScript> script,
                      const PlaySettings& settings, std::string* error) {
  sampleRate_ = script->sampleRate;
  if (!lane_.Init(library, script.get(), settings, error)) return false;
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

// In the tail there are no ticks; a jump back into the song, or a song that goes on past the old
// one's end, is taken at a block.
Lane& PlayEngine::BeforeBlock() {
  if (lane_.TakesOver()) {
    TakeReplacement();
    // Taken after the replacement, so the jump counts sections of the new script. Presses add up
    // until here (two forward and one back give 1), and the exchange with 0 uses them once.
    lane_.Jump(jump_.exchange(0, std::memory_order_relaxed));
  }
  return lane_;
}

void PlayEngine::TakeReplacement() {
  // The script before must have been freed, or it would be lost.
  if (retired_.load(std::memory_order_acquire) != nullptr) return;
  PlayScript* fresh = pending_.exchange(nullptr, std::memory_order_acq_rel);
  if (fresh == nullptr) return;
  int64_t step = 0;
  const Takeover how = lane_.TakeOver(fresh, &step);
  PlayScript* old = script_;
  script_ = fresh;
  // Must come before retired_ is stored: once Reclaim can see the old script there, Current must
  // already return the new one, or the control thread could read freed memory.
  current_.store(fresh, std::memory_order_release);
  retired_.store(old, std::memory_order_release);
  replacedAt_.store(step, std::memory_order_relaxed);
  replacedHow_.store(static_cast<int>(how), std::memory_order_relaxed);
  // Counted last, with release, so that whoever sees the new count through Replacements also sees
  // the step and the manner stored above.
  replacements_.fetch_add(1, std::memory_order_release);
}

void PlayEngine::PublishPosition() {
  place_.store(Place(lane_.ShownSection(), lane_.ShownRow()), std::memory_order_relaxed);
  songSample_.store(lane_.BlockPlace(), std::memory_order_relaxed);
}
