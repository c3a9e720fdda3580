#include "lv2/synth_plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "entry/description.h"

namespace {

constexpr float kFullScale = 32768.0f;  // the machine's ±32768 is the host's ±1

float DecibelsToFactor(float db) { return std::pow(10.0f, db / 20.0f) / kFullScale; }

}  // namespace

bool SynthPlugin::Init(double sampleRate, const LV2_URID_Map* map) {
  if (map == nullptr) {
    return false;
  }
  // Any rate the host names stays an int32 the machine can take (it raises very low ones itself).
  if (!(sampleRate >= 1.0)) {
    return false;
  }
  sampleRate_ = static_cast<int32_t>(std::lround(std::min(sampleRate, static_cast<double>(INT32_MAX))));
  uris_.midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
  uris_.atomObject = map->map(map->handle, LV2_ATOM__Object);
  uris_.atomBlank = map->map(map->handle, LV2_ATOM__Blank);
  uris_.atomFloat = map->map(map->handle, LV2_ATOM__Float);
  uris_.atomDouble = map->map(map->handle, LV2_ATOM__Double);
  uris_.timePosition = map->map(map->handle, LV2_TIME__Position);
  uris_.timeSpeed = map->map(map->handle, LV2_TIME__speed);
  (void)Control(kFirstControlPort);  // builds the control table here, not in the audio thread
  Activate();
  return true;
}

void SynthPlugin::Connect(uint32_t port, void* data) {
  if (port == kPortEvents) {
    events_ = static_cast<const LV2_Atom_Sequence*>(data);
  } else if (port == kPortOutput) {
    output_ = static_cast<float*>(data);
  } else if (port == kPortLatency) {
    latency_ = static_cast<float*>(data);
  } else if (port >= kFirstControlPort && port < kPortCount) {
    controls_[port - kFirstControlPort] = static_cast<const float*>(data);
  }
}

void SynthPlugin::Activate() {
  // A fresh object in the same storage: what a host gets from CreateMachine, without the
  // allocation, so that a re-activated plug-in starts from the same state as a new one.
  synth_.~SynthMachine();
  new (&synth_) SynthMachine();
  player_.Start(&synth_, MachineDescription(), sampleRate_);
  std::fill(std::begin(fifo_), std::end(fifo_), 0.0f);  // the look-ahead starts as silence
  fifoRead_ = 0;
  fifoCount_ = kLookahead;
  hostFrame_ = 0;
  settingsQueued_ = false;
  rolling_ = false;
  gainDb_ = ControlValue(Control(kPortGain), PortValue(kPortGain));
  gain_ = DecibelsToFactor(gainDb_);
}

float SynthPlugin::PortValue(uint32_t port) const {
  const float* p = controls_[port - kFirstControlPort];
  return p != nullptr ? *p : Control(port).defaultValue;
}

MidiSettings SynthPlugin::ReadSettings() const {
  MidiSettings s{};
  for (int g = 0; g < kGlobalPorts; ++g) {
    const uint32_t port = kFirstGlobalPort + g;
    s.globals[g] = static_cast<uint8_t>(ControlValue(Control(port), PortValue(port)));
  }
  s.polyphony = static_cast<uint8_t>(ControlValue(Control(kPortPolyphony), PortValue(kPortPolyphony)));
  s.legato = static_cast<uint8_t>(ControlValue(Control(kPortLegato), PortValue(kPortLegato)));
  s.glideMs = static_cast<uint16_t>(ControlValue(Control(kPortGlide), PortValue(kPortGlide)));
  return s;
}

bool SynthPlugin::ControlsMoved() {
  // Compared as the host wrote them, so that a run whose controls stand still costs a few loads.
  float now[kControlPorts];
  for (int c = 0; c < kControlPorts; ++c) {
    now[c] = PortValue(kFirstControlPort + c);
  }
  const bool moved = std::memcmp(now, seenControls_, sizeof(now)) != 0;
  std::memcpy(seenControls_, now, sizeof(now));
  return moved;
}

void SynthPlugin::QueuePosition(int64_t frame, const LV2_Atom_Object* position) {
  const LV2_Atom* speed = nullptr;
  lv2_atom_object_get(position, uris_.timeSpeed, &speed, 0);
  if (speed == nullptr) {
    return;
  }
  double value = 0.0;
  if (speed->type == uris_.atomFloat) {
    value = reinterpret_cast<const LV2_Atom_Float*>(speed)->body;
  } else if (speed->type == uris_.atomDouble) {
    value = reinterpret_cast<const LV2_Atom_Double*>(speed)->body;
  } else {
    return;
  }
  // A host stopping its transport is a tracker host's stop: every voice is released.
  const bool rolling = value != 0.0;
  if (rolling_ && !rolling) {
    player_.QueueStop(frame);
  }
  rolling_ = rolling;
}

void SynthPlugin::ReadEvents(uint32_t frames) {
  if (events_ == nullptr) {
    return;
  }
  LV2_ATOM_SEQUENCE_FOREACH(events_, ev) {
    // Frames outside the block are taken to its nearest end.
    const int64_t offset = std::clamp<int64_t>(ev->time.frames, 0, frames > 0 ? frames - 1 : 0);
    const int64_t frame = hostFrame_ + offset;
    if (ev->body.type == uris_.midiEvent) {
      player_.QueueMidi(frame, reinterpret_cast<const uint8_t*>(ev + 1), ev->body.size);
    } else if (ev->body.type == uris_.atomObject || ev->body.type == uris_.atomBlank) {
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
      if (object->body.otype == uris_.timePosition) {
        QueuePosition(frame, object);
      }
    }
  }
}

float SynthPlugin::GainTarget() {
  // The power only when the control moved: tiny host blocks would otherwise pay it every run.
  const float db = ControlValue(Control(kPortGain), PortValue(kPortGain));
  if (db == gainDb_) {
    return gain_;
  }
  gainDb_ = db;
  return DecibelsToFactor(db);
}

void SynthPlugin::WriteOutput(float* out, uint32_t frames) {
  const float target = GainTarget();
  // A gain change ramps over the block instead of stepping.
  const float step = (target - gain_) / static_cast<float>(frames);
  float gain = gain_;
  for (uint32_t done = 0; done < frames;) {
    if (fifoCount_ == 0) {
      fifoRead_ = 0;
      fifoCount_ = player_.RenderNext(fifo_);
    }
    const uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(fifoCount_), frames - done);
    const float* in = fifo_ + fifoRead_;
    if (out != nullptr) {
      for (uint32_t i = 0; i < take; ++i) {
        gain += step;
        out[done + i] = in[i] * gain;
      }
    }
    fifoRead_ += static_cast<int>(take);
    fifoCount_ -= static_cast<int>(take);
    done += take;
  }
  gain_ = target;
}

void SynthPlugin::QueueSettings() {
  const MidiSettings settings = ReadSettings();
  if (settingsQueued_ && settings == queued_) {
    return;  // a move within the rounding of an integer control
  }
  // A full queue drops the settings for now; the next run tries again.
  settingsQueued_ = player_.QueueSettings(hostFrame_, settings);
  queued_ = settings;
}

void SynthPlugin::Run(uint32_t frames) {
  if (latency_ != nullptr) {
    *latency_ = static_cast<float>(kLookahead);
  }
  if (ControlsMoved() || !settingsQueued_) {
    QueueSettings();
  }
  ReadEvents(frames);
  if (frames > 0) {
    WriteOutput(output_, frames);  // the machine keeps time even without a connected output
  }
  hostFrame_ += frames;
}
