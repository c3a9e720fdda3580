/*
 * Keeps a frame clock that turns offsets within the next block into absolute frames for the
 * player's queues. Start must succeed first; control changes, messages and tunings then gather
 * between calls of Run, which queues changed settings at the block's first frame, renders, and
 * moves the clock on.
 */
#include "web/web_synth.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "machine/description.h"

namespace {

const ControlPort& ControlOf(int control) { return Control(kFirstControlPort + static_cast<uint32_t>(control)); }

}  // namespace

bool WebSynth::Start(double sampleRate) {
  // Written as a negation so that NaN is refused too.
  if (!(sampleRate >= 1.0) || sampleRate > INT32_MAX) {
    return false;
  }
  sampleRate_ = static_cast<int32_t>(std::lround(sampleRate));
  // A fresh object in the same storage, as the plug-in's activation makes it.
  synth_.~SynthMachine();
  new (&synth_) SynthMachine();
  if (!player_.Start(&synth_, MachineDescription(), sampleRate_)) {
    return false;
  }
  for (int c = 0; c < kControls; ++c) {
    controls_[c] = ControlOf(c).defaultValue;
  }
  controlsMoved_ = true;
  settingsQueued_ = false;
  lookahead_.Reset(controls_[kPortGain - kFirstControlPort]);  // the look-ahead starts as silence
  hostFrame_ = 0;
  return true;
}

void WebSynth::SetControl(int control, float value) {
  if (control < 0 || control >= kControls) {
    return;
  }
  const float v = ControlValue(ControlOf(control), value);
  // A value that clamps or rounds to the present one moves nothing, and an earlier move stays
  // flagged.
  controlsMoved_ = controlsMoved_ || v != controls_[control];
  controls_[control] = v;
}

bool WebSynth::QueueMidi(int offset, const uint8_t* message, uint32_t size) {
  // With hostFrame_ at 2048, an offset of 2000 becomes 1023 and the message lands on frame 3071.
  const int64_t frame = hostFrame_ + std::clamp(offset, 0, kMaxBlock - 1);
  return player_.QueueMidi(frame, message, size);
}

bool WebSynth::QueueTuning(int offset, const TuningOffsets& tuning) {
  return player_.QueueTuning(hostFrame_ + std::clamp(offset, 0, kMaxBlock - 1), tuning);
}

void WebSynth::QueueSettings() {
  MidiSettings s{};
  for (int g = 0; g < kGlobalPorts; ++g) {
    s.globals[g] = static_cast<uint8_t>(controls_[g]);
  }
  s.polyphony = static_cast<uint8_t>(controls_[kPortPolyphony - kFirstControlPort]);
  s.legato = static_cast<uint8_t>(controls_[kPortLegato - kFirstControlPort]);
  s.glideMs = static_cast<uint16_t>(controls_[kPortGlide - kFirstControlPort]);
  // When only the gain moved, this returns: gain isn't part of the settings, and Run hands it to
  // the look-ahead directly.
  if (settingsQueued_ && s == queued_) {
    return;
  }
  // A full queue drops the settings for now; the next block tries again.
  settingsQueued_ = player_.QueueSettings(hostFrame_, s);
  // Stored even after a refusal: settingsQueued_ is then false, so the comparison cannot skip the
  // retry.
  queued_ = s;
}

void WebSynth::Run(int frames) {
  frames = std::clamp(frames, 0, kMaxBlock);
  if (controlsMoved_ || !settingsQueued_) {
    QueueSettings();
    controlsMoved_ = false;
  }
  if (frames > 0) {
    lookahead_.Write(player_, output_, static_cast<uint32_t>(frames), controls_[kPortGain - kFirstControlPort]);
  }
  hostFrame_ += frames;
}
