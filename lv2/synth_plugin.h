// The instrument: MIDI and the host's transport in, mono audio out, played on one machine.
// The machine runs kLookahead frames behind the host's events (reported as latency), so that
// events are applied at their own frame and the machine is still called in runs as long as its
// own 32-frame blocks, up to the next event: it sounds as under a tracker host, at any block size.
// A note's first call is always a whole block; events within it wait for its end.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>

#include "lv2/event_queue.h"
#include "lv2/machine_driver.h"
#include "lv2/note_player.h"
#include "lv2/ports.h"

constexpr const char* kPluginUri = "urn:zt:morvenda2";

class SynthPlugin {
 public:
  static constexpr int kLookahead = 32;  // frames; the machine's own block length

  // [instantiation] false when the host lacks the URID map.
  bool Init(double sampleRate, const LV2_URID_Map* map);
  // [host] may be called at any time, also from the audio thread.
  void Connect(uint32_t port, void* data);
  // [host set-up] a fresh machine and empty queues.
  void Activate();
  // [audio thread] any frame count; no allocation, no lock, no I/O.
  void Run(uint32_t frames);

 private:
  float PortValue(uint32_t port) const;
  Settings ReadSettings() const;
  bool ControlsMoved();
  void QueueSettings();
  void ReadEvents(uint32_t frames);
  void QueueMidi(int64_t frame, const uint8_t* message, uint32_t size);
  void QueuePosition(int64_t frame, const LV2_Atom_Object* position);
  void Queue(int64_t frame, EventKind kind, uint8_t key = 0, uint8_t value = 0);
  void Apply(const TimedEvent& event);
  void ApplySettings(const Settings& settings);
  void EndQuickRelease();
  void ApplyDue();
  void RenderNext();
  float GainTarget();
  void WriteOutput(float* out, uint32_t frames);

  struct Uris {
    LV2_URID midiEvent, atomObject, atomBlank, atomFloat, atomDouble, timePosition, timeSpeed;
  };

  int32_t sampleRate_ = 0;
  Uris uris_{};
  const LV2_Atom_Sequence* events_ = nullptr;
  float* output_ = nullptr;
  float* latency_ = nullptr;
  const float* controls_[kControlPorts] = {};
  float seenControls_[kControlPorts] = {};  // the raw control values of the last run

  MachineDriver driver_;
  NotePlayer player_{driver_};
  EventQueue queue_;
  float fifo_[kLookahead] = {};  // machine output not yet given to the host
  int fifoRead_ = 0;
  int fifoCount_ = 0;
  int64_t hostFrame_ = 0;        // first frame of the current host block
  int64_t machineFrame_ = 0;     // frames the machine has rendered
  Settings queued_{};            // the latest settings put into the queue
  Settings applied_{};           // the settings the machine and the allocator have
  bool settingsQueued_ = false;  // queued_ is in the queue (or was applied)
  bool settingsApplied_ = false;
  bool quickRelease_ = false;  // all-sound-off: the machine runs with Release 0 until silent
  bool rolling_ = false;       // the host's transport, from its time position
  float gain_ = 0.0f;          // linear output factor, 1/32768 at 0 dB
  float gainDb_ = 0.0f;        // the gain control that gain_ was made from
};
