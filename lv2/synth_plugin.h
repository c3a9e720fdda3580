// The instrument: MIDI and the host's transport in, mono audio out, played on one machine by the
// host kit's MIDI player. The machine runs kLookahead frames behind the host's events (reported
// as latency), so that every event of the player's next run is known before it renders: the
// audio is the same at any block size, and the same as tickhost's for the same events.
// The tuning comes from the twelve tuning ports, the Scala scale and keyboard map the host names
// through the scala and keyboard parameters (read and parsed by the worker, off the audio thread)
// or a tuning message, the last of them winning; the state extension keeps what is not a port
// (lv2/tuning_record.h).
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <string>

#include "hostkit/lookahead_output.h"
#include "hostkit/machine_output.h"
#include "hostkit/midi_player.h"
#include "lv2/notify_writer.h"
#include "lv2/ports.h"
#include "lv2/tuning_record.h"
#include "machine/synth_machine.h"

constexpr const char* kPluginUri = "urn:zt:morvenda2";
constexpr const char* kUiUri = "urn:zt:morvenda2#ui";  // the window, lv2/ui/
// The path parameters that load a Scala scale and a keyboard map, and the state's keys.
constexpr const char* kScalaParameterUri = "urn:zt:morvenda2#scala";
constexpr const char* kKeyboardParameterUri = "urn:zt:morvenda2#keyboard";
constexpr const char* kStateSourceUri = "urn:zt:morvenda2#tuningSource";
constexpr const char* kStateTuningUri = "urn:zt:morvenda2#tuning";
constexpr const char* kStateScalaNameUri = "urn:zt:morvenda2#scalaName";
constexpr const char* kStateScalaTextUri = "urn:zt:morvenda2#scalaText";
constexpr const char* kStateKeyboardNameUri = "urn:zt:morvenda2#keyboardName";
constexpr const char* kStateKeyboardTextUri = "urn:zt:morvenda2#keyboardText";

// What the plug-in takes from the host besides its ports.
struct HostFeatures {
  const LV2_URID_Map* map = nullptr;            // required
  const LV2_Worker_Schedule* worker = nullptr;  // without it the path parameters are ignored
  const LV2_Log_Log* log = nullptr;
};

class SynthPlugin {
 public:
  static constexpr int kLookahead = LookaheadOutput::kLookahead;
  // Linux's PATH_MAX, the terminating zero included: a longer path cannot be opened.
  static constexpr uint32_t kLongestPath = 4096;

  // [instantiation] false when the host lacks the URID map.
  bool Init(double sampleRate, const HostFeatures& features);
  // [host] may be called at any time, also from the audio thread.
  void Connect(uint32_t port, void* data);
  // [host set-up] a fresh machine and empty queues.
  void Activate();
  // [audio thread] any frame count; no allocation, no lock, no I/O.
  void Run(uint32_t frames);

  // [worker thread] loads the Scala scale or keyboard map a run() asked for.
  LV2_Worker_Status Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                         const void* data);
  // [audio thread] the loaded file's tuning takes over; no allocation, no lock, no I/O.
  LV2_Worker_Status WorkResponse(uint32_t size, const void* data);
  // [any thread, also while run() runs] the tuning that is not a port.
  LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle);
  // [instantiation] a saved session's tuning; an unreadable one leaves the plug-in as it was.
  LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

 private:
  float PortValue(uint32_t port) const;
  MidiSettings ReadSettings() const;
  // Whether a control's raw value differs from the last run's (always at the first run).
  bool ControlsMoved();
  void QueueSettings();
  void ReadEvents(uint32_t frames);
  void QueuePosition(int64_t frame, const LV2_Atom* position);  // a time:Position object
  void ReadPatch(const LV2_Atom* patch);                        // a patch:Set object
  TuningOffsets PortTuning() const;
  void FollowTuning(bool controlsMoved);
  void SetTuning(TuningSource source, const TuningOffsets& offsets, uint32_t fileSerial);
  bool Retrieve(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, LV2_URID key, std::string* text);
  bool RetrieveFile(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, LV2_URID nameKey,
                    LV2_URID textKey, ScalaFile* file);
  float GainDb() const;
  void Notify(uint32_t frames);  // the window's reports into the notify port

  struct Uris {
    LV2_URID midiEvent, atomSequence, atomObject, atomBlank, atomFloat, atomDouble, timePosition, timeSpeed;
    LV2_URID atomPath, atomUrid, atomString, patchSet, patchProperty, patchValue, scala, keyboard;
    LV2_URID stateSource, stateTuning, stateScalaName, stateScalaText, stateKeyboardName, stateKeyboardText;
    LV2_URID patchGet;
  };

  int32_t sampleRate_ = 0;
  Uris uris_{};
  const LV2_Atom_Sequence* events_ = nullptr;
  float* output_ = nullptr;
  float* latency_ = nullptr;
  const float* controls_[kControlPorts] = {};
  float seenControls_[kControlPorts] = {};  // the raw control values of the last run
  bool controlsRead_ = false;               // seenControls_ holds a run's values

  SynthMachine synth_;
  MidiPlayer player_;
  LookaheadOutput lookahead_;    // the machine output not yet given to the host, and the gain
  int64_t hostFrame_ = 0;        // first frame of the current host block
  MidiSettings queued_{};        // the latest settings put into the queue
  bool settingsQueued_ = false;  // queued_ is in the queue (or was applied)
  bool rolling_ = false;         // the host's transport, from its time position

  HostFeatures features_{};
  TuningRecord record_;
  TuningSnapshot tuning_{};    // the tuning in effect, from its source
  TuningOffsets seenPorts_{};  // the tuning ports' values at the last run: PortTuning() of seenControls_
  bool tuningQueued_ = false;  // tuning_ is in the player's queue (or was applied)
  bool adoptPorts_ = false;    // a restored session: its ports' values do not count as a move
  uint32_t messagesSeen_ = 0;  // tuning messages the player had taken at the last run
  // The window's reports (lv2/notify_message.h): a meter report every reportFrames_ frames at most.
  LV2_Atom_Sequence* notify_ = nullptr;
  LV2_Atom_Forge forge_{};
  NotifyUris notifyUris_{};
  uint32_t reportFrames_ = 1;
  uint32_t sinceReport_ = 0;  // frames since the last meter report, up to reportFrames_
  float peak_ = 0.0f;         // the output's peak since then
  TuningNames fileNames_{};   // the names of the files that set the tuning last
  TuningNames sentNames_{};
  bool namesSent_ = false;   // sentNames_ reached the port
  bool namesAsked_ = false;  // a patch:Get asked for them
  // A request for the worker: the ScalaKind, then the path and its terminating zero.
  char request_[1 + kLongestPath] = {};
};
