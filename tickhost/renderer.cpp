/*
 * Plays a song on a machine, sending it one row per tick and passing the samples to a sink in
 * blocks. RenderSong creates the machine through StartMachine, fills the gaps of the first row
 * with TickDefaults and lets a Player write and render each row, then renders the tail until
 * silence or the limit. A refused block ends the render with ok false and no error text, so the
 * caller must find the reason in its own sink.
 */
#include "tickhost/renderer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

void TickDefaults::Fill(uint8_t* tick) const {
  for (size_t k = 0; k < noValue.size(); ++k) {
    const bool empty = tick[k] == noValue[k];
    // With 255 as the no-value byte, a start global of 40 and a row byte of 90, the result is 90,
    // or 40 when startGlobalsWin is set. A row byte of 255 gives 40 either way.
    if (k < startGlobals.size() && (empty || startGlobalsWin)) {
      tick[k] = startGlobals[k];
    } else if (empty) {
      tick[k] = defaultValue[k];
    }
  }
}

TickDefaults DefaultsOf(const MachineInfo& info, const Song& song) {
  TickDefaults defaults;
  for (int k = 0; k < song.tickStride; ++k) {
    const bool global = k < song.globalCount;
    // The parameter list describes one track after the globals, so all tracks share those entries.
    // With 7 globals and 3 parameters per track, byte 12 maps to 7 + 5 % 3 = 9.
    const int p = global ? k : song.globalCount + (k - song.globalCount) % song.trackCount;
    const ParameterInfo& parameter = *info.parameters[p];
    defaults.noValue.push_back(static_cast<uint8_t>(parameter.noValue));
    defaults.defaultValue.push_back(static_cast<uint8_t>(parameter.defaultValue));
  }
  // Any other size is ignored, including the empty block without a preset; a longer one would make
  // Fill overwrite track bytes.
  if (song.startGlobals.size() == static_cast<size_t>(song.globalCount)) {
    defaults.startGlobals = song.startGlobals;
    defaults.startGlobalsWin = song.startGlobalsWin;
  }
  return defaults;
}

MachineHandle StartMachine(const MachineLibrary& library, const Song& song, TimingInfo* timing) {
  MachineHandle machine(library.createMachine());
  if (!machine) return machine;
  machine->timing = timing;
  machine->Setup(nullptr);
  std::copy(song.attributes.begin(), song.attributes.end(), machine->attributeValues);
  machine->ApplyAttributes();
  machine->SetTrackCount(song.tracks);
  return machine;
}

void WriteTickValues(MachineBase* machine, const Song& song, const uint8_t* values) {
  // A machine without globals or track parameters may leave its block pointer null.
  const size_t trackBytes = static_cast<size_t>(song.tracks) * song.trackCount;
  if (song.globalCount > 0) std::memcpy(machine->globalValues, values, song.globalCount);
  if (trackBytes > 0) std::memcpy(machine->trackValues, values + song.globalCount, trackBytes);
  machine->ApplyTick();
}

namespace {

class Player {
 public:
  Player(MachineBase* machine, const Song& song, const SampleSink& sink)
      : machine_(machine), song_(song), sink_(sink) {}

  void WriteTick(const uint8_t* values) { WriteTickValues(machine_, song_, values); }

  // Renders count samples in host blocks; a block the machine calls silent is silence to the host.
  // Returns the last Render call's result, or false with stopped_ set when the sink refused.
  bool Play(int64_t count) {
    bool sounding = false;
    while (count > 0) {
      // A tick need not fill whole blocks: 1000 samples go out as three blocks of 256 and one of
      // 232.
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
  const int32_t samplesPerTick = song.SamplesPerTick(settings.sampleRate);
  TimingInfo timing{0, 0, settings.sampleRate, samplesPerTick};
  MachineHandle machine = StartMachine(library, song, &timing);
  if (!machine) {
    outcome.error = library.path + ": CreateMachine returned no machine";
    return outcome;
  }

  const int64_t songSamples = song.TickCount() * samplesPerTick;
  Player player(machine.get(), song, sink);
  bool first = true;
  for (int index : song.order) {
    const Pattern& pattern = song.patterns[index];
    for (int row = 0; row < pattern.length; ++row) {
      if (first) {
        // Defaults go into a copy because the song is const. Later rows are passed on as stored,
        // no-value bytes included.
        std::vector<uint8_t> tick(song.Row(pattern, row), song.Row(pattern, row) + song.tickStride);
        DefaultsOf(*library.info, song).Fill(tick.data());
        player.WriteTick(tick.data());
        first = false;
      } else {
        player.WriteTick(song.Row(pattern, row));
      }
      // The result is ignored, since silence inside the song must not end it; only a refusing sink
      // does, seen through Stopped.
      player.Play(samplesPerTick);
      if (player.Stopped()) return outcome;
      outcome.songSamples += samplesPerTick;
      if (progress) progress(outcome.songSamples, songSamples);
    }
  }

  machine->StopAll();
  const int64_t tailLimit = TailLimit(settings);
  // Assumed until a silent block proves otherwise, so a limit of zero also counts as cut.
  outcome.tailCut = true;
  while (outcome.tailSamples < tailLimit) {
    // At most one host block, so Play's result speaks for this block alone. The silent block that
    // ends the tail is still written and counted.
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
