#include "conductor/midi_performance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int64_t LongestMidiRender(const MidiFile& file, const MidiRenderSettings& settings) {
  return file.Frame(file.endTick, settings.sampleRate) + kMachineBlock +
         static_cast<int64_t>(settings.tailLimitSeconds * settings.sampleRate) + kMachineBlock;
}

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

// Every event of the next run is queued before it renders, as the plug-in's look-ahead does; one
// the full queue does not take waits for the next run, which makes room: an event is never dropped.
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
  if (!inTail_ && SongOver()) inTail_ = true;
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
    return player_->RenderNext(out);
  }
  // The limit first: a tail that reaches it is cut, even when the machine fell silent just then.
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

int64_t MidiLane::Place() const {
  return inTail_ ? script_->songFrames : std::min(player_->Frame() - offset_, script_->songFrames);
}

void MidiLane::SkipTo(int64_t frame) {
  float scratch[kLaneBlockMax];
  const int64_t offset = offset_;  // a loop back to the start ends it too
  while (!inTail_ && !done_ && offset_ == offset && player_->Frame() - offset_ < frame) Next(scratch);
}
