#include "tickhost/renderer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct DestroyMachine {
  void operator()(MachineBase* machine) const { delete machine; }  // the table's Destroy
};
using MachineHandle = std::unique_ptr<MachineBase, DestroyMachine>;

// A host writes the defaults of every parameter into the first tick that carries no value for it,
// so that the machine starts from the description's state rather than from nothing; a preset's
// values stand in for the globals' defaults.
std::vector<uint8_t> FirstTick(const MachineInfo& info, const Song& song, const uint8_t* values) {
  std::vector<uint8_t> tick(values, values + song.tickStride);
  const bool preset = song.startGlobals.size() == static_cast<size_t>(song.globalCount);
  for (int k = 0; k < song.tickStride; ++k) {
    const bool global = k < song.globalCount;
    const int p = global ? k : song.globalCount + (k - song.globalCount) % song.trackCount;
    const ParameterInfo& parameter = *info.parameters[p];
    const bool empty = tick[k] == static_cast<uint8_t>(parameter.noValue);
    if (global && preset && (empty || song.startGlobalsWin)) {
      tick[k] = song.startGlobals[k];
    } else if (empty) {
      tick[k] = static_cast<uint8_t>(parameter.defaultValue);
    }
  }
  return tick;
}

class Player {
 public:
  Player(MachineBase* machine, const Song& song, const SampleSink& sink)
      : machine_(machine), song_(song), sink_(sink) {}

  void WriteTick(const uint8_t* values) {
    // A machine without globals or track parameters may leave its block pointer null.
    const size_t trackBytes = static_cast<size_t>(song_.tracks) * song_.trackCount;
    if (song_.globalCount > 0) std::memcpy(machine_->globalValues, values, song_.globalCount);
    if (trackBytes > 0) std::memcpy(machine_->trackValues, values + song_.globalCount, trackBytes);
    machine_->ApplyTick();
  }

  // Renders count samples in host blocks; a block the machine calls silent is silence to the host.
  // Returns the last Render call's result, or false with stopped_ set when the sink refused.
  bool Play(int64_t count) {
    bool sounding = false;
    while (count > 0) {
      const int n = static_cast<int>(std::min<int64_t>(count, kHostBlockSize));
      sounding = machine_->Render(block_, n, 0);
      if (!sounding) std::fill(block_, block_ + n, 0.0f);
      if (!sink_(block_, n)) {
        stopped_ = true;
        return false;
      }
      count -= n;
    }
    return sounding;
  }

  bool Stopped() const { return stopped_; }

 private:
  MachineBase* machine_;
  const Song& song_;
  const SampleSink& sink_;
  float block_[kHostBlockSize];
  bool stopped_ = false;
};

int64_t TailLimit(const RenderSettings& settings) {
  return static_cast<int64_t>(settings.tailLimitSeconds * settings.sampleRate);
}

}  // namespace

int64_t LongestRender(const Song& song, const RenderSettings& settings) {
  return song.TickCount() * song.SamplesPerTick(settings.sampleRate) + TailLimit(settings);
}

RenderOutcome RenderSong(const MachineLibrary& library, const Song& song, const RenderSettings& settings,
                         const SampleSink& sink, const RenderProgress& progress) {
  RenderOutcome outcome;
  MachineHandle machine(library.createMachine());
  if (!machine) {
    outcome.error = library.path + ": CreateMachine returned no machine";
    return outcome;
  }
  const int32_t samplesPerTick = song.SamplesPerTick(settings.sampleRate);
  TimingInfo timing{0, 0, settings.sampleRate, samplesPerTick};
  machine->timing = &timing;
  machine->Setup(nullptr);
  std::copy(song.attributes.begin(), song.attributes.end(), machine->attributeValues);
  machine->ApplyAttributes();
  machine->SetTrackCount(song.tracks);

  const int64_t songSamples = song.TickCount() * samplesPerTick;
  Player player(machine.get(), song, sink);
  bool first = true;
  for (int index : song.order) {
    const Pattern& pattern = song.patterns[index];
    for (int row = 0; row < pattern.length; ++row) {
      if (first) {
        player.WriteTick(FirstTick(*library.info, song, song.Row(pattern, row)).data());
        first = false;
      } else {
        player.WriteTick(song.Row(pattern, row));
      }
      player.Play(samplesPerTick);
      if (player.Stopped()) return outcome;
      outcome.songSamples += samplesPerTick;
      if (progress) progress(outcome.songSamples, songSamples);
    }
  }

  machine->StopAll();
  const int64_t tailLimit = TailLimit(settings);
  outcome.tailCut = true;
  while (outcome.tailSamples < tailLimit) {
    const int64_t n = std::min<int64_t>(kHostBlockSize, tailLimit - outcome.tailSamples);
    const bool sounding = player.Play(n);
    if (player.Stopped()) return outcome;
    outcome.tailSamples += n;
    if (progress) progress(outcome.songSamples + outcome.tailSamples, songSamples);
    if (!sounding) {
      outcome.tailCut = false;
      break;
    }
  }
  outcome.ok = true;
  return outcome;
}
