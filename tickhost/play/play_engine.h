// The player's real-time half for a song: a song's lane played from inside the audio callback by
// the lane player (conductor/lane_player.h), so that what is heard is, sample for sample, what
// `render` writes; jumps and a re-read song take over between two ticks, or at a block of the
// tail. Commands (pause, jump, a new script) go in through atomics, the position and the level
// come out, and a replaced script comes back to be freed on the control thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "conductor/lane_player.h"
#include "conductor/song_performance.h"
#include "hostkit/machine_library.h"

struct PlayPosition : PlayProgress {
  int section = 0;  // the section playing; the script's section count once in the tail
  int row = 0;
  int64_t songSample = 0;  // where in the song the sound is; the song's length in the tail
};

// The line play prints when the script took over at step (the script's step count in the tail).
std::string TakeoverNews(const PlayScript& script, int64_t step, Takeover how);

class PlayEngine final : public LanePlayer {
 public:
  PlayEngine() = default;
  ~PlayEngine();
  PlayEngine(const PlayEngine&) = delete;
  PlayEngine& operator=(const PlayEngine&) = delete;

  // [control thread, before the audio starts] Creates and sets up the machine for the script.
  // False with a message when the library gives no machine.
  bool Init(const MachineLibrary& library, std::unique_ptr<PlayScript> script, const PlaySettings& settings,
            std::string* error);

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
  int32_t SampleRate() const { return sampleRate_; }

 private:
  Lane& BeforeBlock() override;
  void AfterBlock(const Lane&) override { PublishPosition(); }
  void TakeReplacement();
  void PublishPosition();

  int32_t sampleRate_ = 0;
  SongLane lane_;                 // the audio thread's
  PlayScript* script_ = nullptr;  // the script lane_ plays, owned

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
