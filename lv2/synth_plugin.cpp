#include "lv2/synth_plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include "hostkit/tuning.h"
#include "lv2/atom_reader.h"
#include "machine/description.h"

namespace {

constexpr TuningNames kNoFiles{};  // the names while the tuning comes from no file

}  // namespace

bool SynthPlugin::Init(double sampleRate, const HostFeatures& features) {
  const LV2_URID_Map* map = features.map;
  features_ = features;
  if (map == nullptr) {
    return false;
  }
  // Any rate the host names stays an int32 the machine can take (it raises very low ones itself).
  if (!(sampleRate >= 1.0)) {
    return false;
  }
  sampleRate_ = static_cast<int32_t>(std::lround(std::min(sampleRate, static_cast<double>(INT32_MAX))));
  uris_.midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
  uris_.atomSequence = map->map(map->handle, LV2_ATOM__Sequence);
  uris_.atomObject = map->map(map->handle, LV2_ATOM__Object);
  uris_.atomBlank = map->map(map->handle, LV2_ATOM__Blank);
  uris_.atomFloat = map->map(map->handle, LV2_ATOM__Float);
  uris_.atomDouble = map->map(map->handle, LV2_ATOM__Double);
  uris_.timePosition = map->map(map->handle, LV2_TIME__Position);
  uris_.timeSpeed = map->map(map->handle, LV2_TIME__speed);
  uris_.atomPath = map->map(map->handle, LV2_ATOM__Path);
  uris_.atomUrid = map->map(map->handle, LV2_ATOM__URID);
  uris_.atomString = map->map(map->handle, LV2_ATOM__String);
  uris_.patchSet = map->map(map->handle, LV2_PATCH__Set);
  uris_.patchProperty = map->map(map->handle, LV2_PATCH__property);
  uris_.patchValue = map->map(map->handle, LV2_PATCH__value);
  uris_.scala = map->map(map->handle, kScalaParameterUri);
  uris_.keyboard = map->map(map->handle, kKeyboardParameterUri);
  uris_.stateSource = map->map(map->handle, kStateSourceUri);
  uris_.stateTuning = map->map(map->handle, kStateTuningUri);
  uris_.stateScalaName = map->map(map->handle, kStateScalaNameUri);
  uris_.stateScalaText = map->map(map->handle, kStateScalaTextUri);
  uris_.stateKeyboardName = map->map(map->handle, kStateKeyboardNameUri);
  uris_.stateKeyboardText = map->map(map->handle, kStateKeyboardTextUri);
  uris_.patchGet = map->map(map->handle, LV2_PATCH__Get);
  notifyUris_ = MapNotifyUris(map);
  lv2_atom_forge_init(&forge_, const_cast<LV2_URID_Map*>(map));
  reportFrames_ = static_cast<uint32_t>((int64_t{sampleRate_} + kReportsPerSecond - 1) / kReportsPerSecond);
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
  } else if (port == kPortNotify) {
    notify_ = static_cast<LV2_Atom_Sequence*>(data);
  } else if (port >= kFirstControlPort && port < kControlPortsEnd) {
    controls_[port - kFirstControlPort] = static_cast<const float*>(data);
  }
}

void SynthPlugin::Activate() {
  // A fresh object in the same storage: what a host gets from CreateMachine, without the
  // allocation, so that a re-activated plug-in starts from the same state as a new one.
  synth_.~SynthMachine();
  new (&synth_) SynthMachine();
  player_.Start(&synth_, MachineDescription(), sampleRate_);
  lookahead_.Reset(GainDb());  // the look-ahead starts as silence
  hostFrame_ = 0;
  settingsQueued_ = false;
  rolling_ = false;
  tuningQueued_ = false;  // the new machine takes the tuning in effect at the next run
  messagesSeen_ = 0;
  sinceReport_ = 0;
  peak_ = 0.0f;
  namesSent_ = false;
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
  const bool moved = !controlsRead_ || std::memcmp(now, seenControls_, sizeof(now)) != 0;
  std::memcpy(seenControls_, now, sizeof(now));
  controlsRead_ = true;
  return moved;
}

void SynthPlugin::QueuePosition(int64_t frame, const LV2_Atom* position) {
  const LV2_Atom* speed = PropertyValue(position, uris_.timeSpeed);
  double value = 0.0;
  if (speed == nullptr || !ReadNumber(speed, uris_.atomFloat, uris_.atomDouble, &value)) {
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
  // Bounded reads only: a host's damaged or lying atoms are left out, here in the audio thread
  // without a message.
  EventReader reader(events_, uris_.atomSequence);
  const LV2_Atom_Event* ev = nullptr;
  while (reader.Next(&ev)) {
    // Frames outside the block are taken to its nearest end.
    const int64_t offset = std::clamp<int64_t>(ev->time.frames, 0, frames > 0 ? frames - 1 : 0);
    const int64_t frame = hostFrame_ + offset;
    if (ev->body.type == uris_.midiEvent) {
      player_.QueueMidi(frame, reinterpret_cast<const uint8_t*>(ev + 1), ev->body.size);
    } else if (ev->body.type == uris_.atomObject || ev->body.type == uris_.atomBlank) {
      const LV2_Atom_Object_Body* object = ObjectBodyOf(&ev->body);
      if (object == nullptr) {
        continue;
      }
      if (object->otype == uris_.timePosition) {
        QueuePosition(frame, &ev->body);
      } else if (object->otype == uris_.patchSet) {
        ReadPatch(&ev->body);
      } else if (object->otype == uris_.patchGet) {
        namesAsked_ = true;  // the window opened: the meter reports come anyway
      }
    }
  }
}

float SynthPlugin::GainDb() const { return ControlValue(Control(kPortGain), PortValue(kPortGain)); }

void SynthPlugin::QueueSettings() {
  const MidiSettings settings = ReadSettings();
  if (settingsQueued_ && settings == queued_) {
    return;  // a move within the rounding of an integer control
  }
  // A full queue drops the settings for now; the next run tries again.
  settingsQueued_ = player_.QueueSettings(hostFrame_, settings);
  queued_ = settings;
}

void SynthPlugin::ReadPatch(const LV2_Atom* patch) {
  const LV2_Atom* property = PropertyValue(patch, uris_.patchProperty);
  const LV2_Atom* value = PropertyValue(patch, uris_.patchValue);
  if (property == nullptr || property->type != uris_.atomUrid || property->size < sizeof(LV2_URID) ||
      value == nullptr || value->type != uris_.atomPath) {
    return;
  }
  const LV2_URID parameter = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
  if ((parameter != uris_.scala && parameter != uris_.keyboard) || features_.worker == nullptr) {
    return;
  }
  // The file's kind and the path, up to its first zero and with it, go to the worker, which reads
  // the file. A body holds a path up to its first zero, the way the host reads it too.
  const auto* path = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
  const void* end = std::memchr(path, '\0', std::min(value->size, kLongestPath));
  if (end == nullptr) {
    return;  // no path, or one too long to open
  }
  const uint32_t size = static_cast<uint32_t>(static_cast<const char*>(end) - path) + 1;
  const ScalaKind kind = parameter == uris_.scala ? ScalaKind::kScale : ScalaKind::kKeyboard;
  request_[0] = static_cast<char>(kind);
  std::memcpy(request_ + 1, path, size);
  features_.worker->schedule_work(features_.worker->handle, 1 + size, request_);
}

TuningOffsets SynthPlugin::PortTuning() const {
  TuningOffsets t{};
  for (int k = 0; k < kTuningPorts; ++k) {
    const uint32_t port = kFirstTuningPort + k;
    t.tenths[k] =
        static_cast<int16_t>(std::lround(ControlValue(Control(port), PortValue(port)) * kTuningStepsPerCent));
  }
  return t;
}

void SynthPlugin::SetTuning(TuningSource source, const TuningOffsets& offsets, uint32_t fileSerial) {
  tuning_.source = source;
  tuning_.offsets = offsets;
  tuning_.fileSerial = fileSerial;
  record_.Publish(tuning_);
}

void SynthPlugin::FollowTuning(bool controlsMoved) {
  // A move of any tuning port makes the twelve ports the tuning, as a controller's value gives
  // way to its port; the ports of a restored session set nothing by themselves. Controls that
  // stand still give the offsets of the last run again, without their twelve roundings.
  const TuningOffsets ports = controlsMoved ? PortTuning() : seenPorts_;
  const bool moved = !(ports == seenPorts_) && !adoptPorts_;
  seenPorts_ = ports;
  adoptPorts_ = false;
  if (moved || (tuning_.source == TuningSource::kPorts && !(ports == tuning_.offsets))) {
    SetTuning(TuningSource::kPorts, ports, tuning_.fileSerial);
    tuningQueued_ = false;
  }
  if (!tuningQueued_) {
    tuningQueued_ = player_.QueueTuning(hostFrame_, tuning_.offsets);
  }
}

void SynthPlugin::Run(uint32_t frames) {
  if (latency_ != nullptr) {
    *latency_ = static_cast<float>(kLookahead);
  }
  const bool controlsMoved = ControlsMoved();
  if (controlsMoved || !settingsQueued_) {
    QueueSettings();
  }
  FollowTuning(controlsMoved);
  ReadEvents(frames);
  // A tuning message the player took in this block: it is in the queue already.
  if (player_.TuningMessages() != messagesSeen_) {
    messagesSeen_ = player_.TuningMessages();
    SetTuning(TuningSource::kMessage, player_.QueuedTuning(), tuning_.fileSerial);
  }
  if (frames > 0) {
    lookahead_.Write(player_, output_, frames,
                     GainDb());  // the machine keeps time even without a connected output
  }
  Notify(frames);
  hostFrame_ += frames;
}

void SynthPlugin::Notify(uint32_t frames) {
  if (output_ != nullptr) {
    float peak = peak_;
    for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(output_[i]));
    peak_ = peak;
  }
  sinceReport_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{sinceReport_} + frames, reportFrames_));
  if (notify_ == nullptr) {
    return;
  }
  // The host gives the buffer's capacity as the atom's size; what does not fit is left out.
  lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(notify_), notify_->atom.size);
  LV2_Atom_Forge_Frame sequence;
  if (lv2_atom_forge_sequence_head(&forge_, &sequence, 0) == 0) {
    return;
  }
  const TuningNames& names = tuning_.source == TuningSource::kFile ? fileNames_ : kNoFiles;
  if ((namesAsked_ || !namesSent_ || !(names == sentNames_)) && WriteNames(&forge_, notifyUris_, names)) {
    sentNames_ = names;
    namesSent_ = true;
    namesAsked_ = false;
  }
  if (sinceReport_ == reportFrames_) {
    MeterReport report;
    report.peak = peak_;
    const NotePlayer& notes = player_.Notes();
    for (int v = 0; v < kReportedVoices; ++v) {
      report.keys[v] = static_cast<int8_t>(notes.Key(v));
      if (notes.Held(v)) report.held |= static_cast<uint16_t>(1u << v);
    }
    // A report that does not fit is lost, as the next one covers the time after it.
    WriteMeter(&forge_, notifyUris_, report);
    peak_ = 0.0f;
    sinceReport_ = 0;
  }
  lv2_atom_forge_pop(&forge_, &sequence);
}

LV2_Worker_Status SynthPlugin::Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                                    uint32_t size, const void* data) {
  const auto* request = static_cast<const char*>(data);
  if (size < 2 || request[size - 1] != '\0' ||
      (request[0] != static_cast<char>(ScalaKind::kScale) &&
       request[0] != static_cast<char>(ScalaKind::kKeyboard))) {
    return LV2_WORKER_ERR_UNKNOWN;
  }
  ScaleResponse response{};
  std::string error;
  if (!record_.Load(static_cast<ScalaKind>(request[0]), request + 1, &response, &error)) {
    // The tuning stays as it was; the host's log, if it gave one, says why.
    if (features_.log != nullptr) {
      LV2_Log_Logger logger;
      lv2_log_logger_init(&logger, const_cast<LV2_URID_Map*>(features_.map),
                          const_cast<LV2_Log_Log*>(features_.log));
      lv2_log_error(&logger, "zt morvenda2: %s\n", error.c_str());
    }
    return LV2_WORKER_ERR_UNKNOWN;
  }
  return respond(handle, sizeof response, &response);
}

LV2_Worker_Status SynthPlugin::WorkResponse(uint32_t size, const void* data) {
  if (size != sizeof(ScaleResponse)) {
    return LV2_WORKER_ERR_UNKNOWN;
  }
  ScaleResponse response;
  std::memcpy(&response, data, sizeof response);
  SetTuning(TuningSource::kFile, response.offsets, response.serial);
  fileNames_ = response.names;
  tuningQueued_ = player_.QueueTuning(hostFrame_, tuning_.offsets);
  return LV2_WORKER_SUCCESS;
}

LV2_State_Status SynthPlugin::Save(LV2_State_Store_Function store, LV2_State_Handle handle) {
  const TuningSnapshot now = record_.Read();
  auto put = [&](LV2_URID key, const std::string& text) {
    return store(handle, key, text.c_str(), text.size() + 1, uris_.atomString,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  };
  LV2_State_Status status = put(uris_.stateSource, TuningSourceName(now.source));
  if (status == LV2_STATE_SUCCESS) status = put(uris_.stateTuning, OffsetsText(now.offsets));
  auto putFile = [&](LV2_URID nameKey, LV2_URID textKey, const ScalaFile& file) {
    if (!file.given) return;
    if (status == LV2_STATE_SUCCESS) status = put(nameKey, SessionText(file.name));
    if (status == LV2_STATE_SUCCESS) status = put(textKey, SessionText(file.text));
  };
  LoadedFiles files;
  if (status == LV2_STATE_SUCCESS && record_.Files(now.fileSerial, &files)) {
    putFile(uris_.stateScalaName, uris_.stateScalaText, files.scale);
    putFile(uris_.stateKeyboardName, uris_.stateKeyboardText, files.keyboard);
  }
  return status;
}

bool SynthPlugin::Retrieve(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, LV2_URID key,
                           std::string* text) {
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const auto* value = static_cast<const char*>(retrieve(handle, key, &size, &type, &flags));
  // A string up to its first zero, as the host itself writes it into a session.
  const void* end = value != nullptr && type == uris_.atomString ? std::memchr(value, '\0', size) : nullptr;
  if (end == nullptr) {
    return false;
  }
  text->assign(value, static_cast<const char*>(end));
  return true;
}

bool SynthPlugin::RetrieveFile(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, LV2_URID nameKey,
                               LV2_URID textKey, ScalaFile* file) {
  file->given =
      Retrieve(retrieve, handle, nameKey, &file->name) && Retrieve(retrieve, handle, textKey, &file->text);
  return file->given;
}

LV2_State_Status SynthPlugin::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
  std::string sourceText, tuningText;
  TuningSnapshot restored;
  if (!Retrieve(retrieve, handle, uris_.stateSource, &sourceText) ||
      !ParseTuningSource(sourceText, &restored.source) ||
      !Retrieve(retrieve, handle, uris_.stateTuning, &tuningText) ||
      !ParseOffsetsText(tuningText, &restored.offsets)) {
    return LV2_STATE_ERR_NO_PROPERTY;  // a session of an older plug-in, or a damaged one: the ports alone
  }
  LoadedFiles files;
  const bool scale = RetrieveFile(retrieve, handle, uris_.stateScalaName, uris_.stateScalaText, &files.scale);
  const bool keyboard =
      RetrieveFile(retrieve, handle, uris_.stateKeyboardName, uris_.stateKeyboardText, &files.keyboard);
  if (!scale && !keyboard && restored.source == TuningSource::kFile) {
    return LV2_STATE_ERR_NO_PROPERTY;
  }
  // The session's files are the pair the next load joins, even none.
  const uint32_t serial = record_.Remember(files);
  restored.fileSerial = scale || keyboard ? serial : 0;
  fileNames_ = NamesOf(files);
  SetTuning(restored.source, restored.offsets, restored.fileSerial);
  tuningQueued_ = false;
  adoptPorts_ = restored.source != TuningSource::kPorts;
  return LV2_STATE_SUCCESS;
}
