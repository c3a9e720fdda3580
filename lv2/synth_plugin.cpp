#include "lv2/synth_plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "entry/description.h"

namespace {

constexpr float kFullScale = 32768.0f;  // the machine's ±32768 is the host's ±1
constexpr int kPedalThreshold = 64;     // controller values 64..127 mean "on"
constexpr int kReleaseGlobal = kRelease;
constexpr uint8_t kQuickRelease = 0;  // the machine's shortest release

// The controllers the plug-in reads, by number range; the pedals' value says on or off.
struct ControllerRule {
  uint8_t first;
  uint8_t last;
  EventKind kind;
};
constexpr ControllerRule kControllers[] = {
    {64, 64, EventKind::kSustain},       {65, 65, EventKind::kLegatoPedal},  // portamento on/off
    {120, 120, EventKind::kAllSoundOff}, {121, 121, EventKind::kResetControllers},
    {123, 127, EventKind::kAllNotesOff},  // 124..127, omni and mono modes, imply it too
};
constexpr uint32_t kChannelMessageSize = 3;  // note-on, note-off and controller messages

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
  driver_.Start(sampleRate_);
  player_.Reset();
  queue_.Clear();
  std::fill(std::begin(fifo_), std::end(fifo_), 0.0f);  // the look-ahead starts as silence
  fifoRead_ = 0;
  fifoCount_ = kLookahead;
  hostFrame_ = 0;
  machineFrame_ = 0;
  settingsQueued_ = settingsApplied_ = false;
  quickRelease_ = false;
  rolling_ = false;
  gainDb_ = ControlValue(Control(kPortGain), PortValue(kPortGain));
  gain_ = DecibelsToFactor(gainDb_);
}

float SynthPlugin::PortValue(uint32_t port) const {
  const float* p = controls_[port - kFirstControlPort];
  return p != nullptr ? *p : Control(port).defaultValue;
}

Settings SynthPlugin::ReadSettings() const {
  Settings s{};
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

void SynthPlugin::Queue(int64_t frame, EventKind kind, uint8_t key, uint8_t value) {
  TimedEvent e{};
  e.frame = frame;
  e.kind = kind;
  e.key = key;
  e.value = value;
  queue_.Push(e);
}

void SynthPlugin::QueueMidi(int64_t frame, const uint8_t* message, uint32_t size) {
  if (size != kChannelMessageSize) {
    return;
  }
  // Omni: every channel plays the same voices.
  const uint8_t status = message[0] & 0xF0;
  const uint8_t data1 = message[1] & 0x7F;
  const uint8_t data2 = message[2] & 0x7F;
  if (status == LV2_MIDI_MSG_NOTE_ON && data2 != 0) {
    Queue(frame, EventKind::kNoteOn, data1, data2);
  } else if (status == LV2_MIDI_MSG_NOTE_ON || status == LV2_MIDI_MSG_NOTE_OFF) {
    Queue(frame, EventKind::kNoteOff, data1);
  } else if (status == LV2_MIDI_MSG_CONTROLLER) {
    for (const ControllerRule& rule : kControllers) {
      if (data1 >= rule.first && data1 <= rule.last) {
        Queue(frame, rule.kind, 0, data2 >= kPedalThreshold ? 1 : 0);
      }
    }
  }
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
    Queue(frame, EventKind::kTransportStop);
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
      QueueMidi(frame, reinterpret_cast<const uint8_t*>(ev + 1), ev->body.size);
    } else if (ev->body.type == uris_.atomObject || ev->body.type == uris_.atomBlank) {
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
      if (object->body.otype == uris_.timePosition) {
        QueuePosition(frame, object);
      }
    }
  }
}

void SynthPlugin::ApplySettings(const Settings& s) {
  uint8_t globals[kGlobalParameterCount];
  for (int g = 0; g < kGlobalParameterCount; ++g) {
    const bool changed = !settingsApplied_ || s.globals[g] != applied_.globals[g];
    globals[g] = changed ? s.globals[g] : kByteNoValue;
  }
  if (quickRelease_) {
    globals[kReleaseGlobal] = kByteNoValue;  // taken up when the quick release ends
  }
  driver_.SetGlobals(globals);
  // One tick is one glide: the machine glides over a tick when a bend comes with BendTime 128.
  const int64_t tick = std::max<int64_t>(1, std::llround(static_cast<double>(s.glideMs) * sampleRate_ / 1000.0));
  driver_.SetTickLength(static_cast<int32_t>(std::min<int64_t>(tick, INT32_MAX)));
  player_.SetPolyphony(s.polyphony);
  player_.SetLegatoControl(s.legato != 0);
  applied_ = s;
  settingsApplied_ = true;
}

void SynthPlugin::EndQuickRelease() {
  if (!quickRelease_) {
    return;
  }
  quickRelease_ = false;
  uint8_t globals[kGlobalParameterCount];
  std::memset(globals, kByteNoValue, sizeof(globals));
  globals[kReleaseGlobal] = applied_.globals[kReleaseGlobal];
  driver_.SetGlobals(globals);
}

void SynthPlugin::Apply(const TimedEvent& e) {
  switch (e.kind) {
    case EventKind::kNoteOn:
      EndQuickRelease();
      player_.NoteOn(e.key, e.value);
      break;
    case EventKind::kNoteOff: player_.NoteOff(e.key); break;
    case EventKind::kSustain: player_.SetSustain(e.value != 0); break;
    case EventKind::kLegatoPedal: player_.SetLegatoPedal(e.value != 0); break;
    case EventKind::kAllNotesOff:
    case EventKind::kTransportStop: player_.ReleaseAll(); break;
    case EventKind::kAllSoundOff: {
      // The machine has no hard stop; its shortest release fades every voice within milliseconds.
      player_.ReleaseAll();
      uint8_t globals[kGlobalParameterCount];
      std::memset(globals, kByteNoValue, sizeof(globals));
      globals[kReleaseGlobal] = kQuickRelease;
      driver_.SetGlobals(globals);
      quickRelease_ = true;
      break;
    }
    case EventKind::kResetControllers:
      player_.SetSustain(false);
      player_.SetLegatoPedal(false);
      break;
    case EventKind::kSettings: ApplySettings(e.settings); break;
  }
}

void SynthPlugin::ApplyDue() {
  while (!queue_.Empty() && queue_.Front().frame <= machineFrame_) {
    // The events of one frame go together (a voice takes the last of them); the events of later
    // frames wait while a note waits for its first call, so that none of them replaces it first.
    const int64_t frame = queue_.Front().frame;
    do {
      Apply(queue_.Front());
      queue_.Pop();
    } while (!queue_.Empty() && queue_.Front().frame == frame);
    if (driver_.NoteWaiting()) {
      return;
    }
  }
}

void SynthPlugin::RenderNext() {
  ApplyDue();
  // Up to the next event, and never past the events the host has delivered: they reach at least
  // kLookahead frames beyond the machine. A note's first call is a whole block, whatever comes
  // within it: the machine ends a voice whose level is below its silence threshold at the end
  // of a block, and a slow attack reaches that level only late in its first block. Every event
  // inside that call is already known, so the calls do not depend on the host's block size.
  int64_t length = kLookahead;
  if (!queue_.Empty() && !driver_.NoteWaiting()) {
    length = std::min<int64_t>(length, queue_.Front().frame - machineFrame_);
  }
  const int count = static_cast<int>(length);
  if (!driver_.Render(fifo_, count)) {
    player_.MachineSilent();
    EndQuickRelease();
  }
  fifoRead_ = 0;
  fifoCount_ = count;
  machineFrame_ += count;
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
      RenderNext();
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
  const Settings settings = ReadSettings();
  if (settingsQueued_ && settings == queued_) {
    return;  // a move within the rounding of an integer control
  }
  TimedEvent e{};
  e.frame = hostFrame_;
  e.kind = EventKind::kSettings;
  e.settings = settings;
  // A full queue drops the settings for now; the next run tries again.
  settingsQueued_ = queue_.Push(e);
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
