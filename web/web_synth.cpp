#include "web/web_synth.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "machine/description.h"

namespace {

const ControlPort& ControlOf(int control) { return Control(kFirstControlPort + static_cast<uint32_t>(control)); }

}  // namespace

bool WebSynth::Start(double sampleRate) {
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
  std::fill(std::begin(fifo_), std::end(fifo_), 0.0f);  // the look-ahead starts as silence
  fifoRead_ = 0;
  fifoCount_ = kLookahead;
  hostFrame_ = 0;
  gainDb_ = controls_[kPortGain - kFirstControlPort];
  gain_ = OutputScale(gainDb_);
  return true;
}

void WebSynth::SetControl(int control, float value) {
  if (control < 0 || control >= kControls) {
    return;
  }
  const float v = ControlValue(ControlOf(control), value);
  controlsMoved_ = controlsMoved_ || v != controls_[control];
  controls_[control] = v;
}

bool WebSynth::QueueMidi(int offset, const uint8_t* message, uint32_t size) {
  const int64_t frame = hostFrame_ + std::clamp(offset, 0, kMaxBlock - 1);
  return player_.QueueMidi(frame, message, size);
}

void WebSynth::QueueSettings() {
  MidiSettings s{};
  for (int g = 0; g < kGlobalPorts; ++g) {
    s.globals[g] = static_cast<uint8_t>(controls_[g]);
  }
  s.polyphony = static_cast<uint8_t>(controls_[kPortPolyphony - kFirstControlPort]);
  s.legato = static_cast<uint8_t>(controls_[kPortLegato - kFirstControlPort]);
  s.glideMs = static_cast<uint16_t>(controls_[kPortGlide - kFirstControlPort]);
  if (settingsQueued_ && s == queued_) {
    return;
  }
  // A full queue drops the settings for now; the next block tries again.
  settingsQueued_ = player_.QueueSettings(hostFrame_, s);
  queued_ = s;
}

float WebSynth::GainTarget() {
  // The power only when the control moved.
  const float db = controls_[kPortGain - kFirstControlPort];
  if (db == gainDb_) {
    return gain_;
  }
  gainDb_ = db;
  return OutputScale(db);
}

void WebSynth::WriteOutput(int frames) {
  const float target = GainTarget();
  // A gain change ramps over the block instead of stepping.
  const float step = (target - gain_) / static_cast<float>(frames);
  float gain = gain_;
  for (int done = 0; done < frames;) {
    if (fifoCount_ == 0) {
      fifoRead_ = 0;
      fifoCount_ = player_.RenderNext(fifo_);
    }
    const int take = std::min(fifoCount_, frames - done);
    const float* in = fifo_ + fifoRead_;
    for (int i = 0; i < take; ++i) {
      gain += step;
      output_[done + i] = in[i] * gain;
    }
    fifoRead_ += take;
    fifoCount_ -= take;
    done += take;
  }
  gain_ = target;
}

void WebSynth::Run(int frames) {
  frames = std::clamp(frames, 0, kMaxBlock);
  if (controlsMoved_ || !settingsQueued_) {
    QueueSettings();
    controlsMoved_ = false;
  }
  if (frames > 0) {
    WriteOutput(frames);
  }
  hostFrame_ += frames;
}
