// A test host: loads a built machine library with dlopen and drives machines only through the
// operation table, the value blocks and the timing record, in the host's calling order, each call
// made by a call site of tests/host_calls.h. Compiled apart from the machine's sources; tests of
// every area reuse it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/machine_interface.h"
#include "hostkit/machine_library.h"
#include "machine/constants.h"
#include "tests/host_calls.h"

// The machine library built beside the tests, opened once through the host kit's loader with its
// description read; a failure to open it aborts the test.
MachineLibrary& BuiltMachineLibrary();

// How a host fills the timing record and the global column.
struct HostStyle {
  bool rateAfterSetup = false;    // writes the real rate only after Setup (which saw 44100)
  bool globalsEveryTick = false;  // writes the current value of every global before every tick
};

class HostedMachine {
 public:
  // Creates, sets the timing record, Setup, attributes (all 12000 unless given), ApplyAttributes,
  // SetTrackCount, as the host does before the first tick.
  explicit HostedMachine(int32_t sampleRate = 44100, int32_t samplesPerTick = 1102, int tracks = kMaxTracks,
                         HostStyle style = {}, const int32_t* attributes = nullptr,
                         MachineLibrary& library = BuiltMachineLibrary());
  ~HostedMachine();
  HostedMachine(const HostedMachine&) = delete;
  HostedMachine& operator=(const HostedMachine&) = delete;

  const MachineInfo& Info() const { return *info_; }
  MachineBase* Machine() { return machine_; }
  TimingInfo& Timing() { return timing_; }

  // The next tick's values; all start as no-value codes and are reset after every Tick().
  void SetGlobal(int parameter, uint8_t value);
  void SetTrack(int track, int parameter, uint8_t value);  // parameter 0..4: Note .. BendTime
  void Note(int track, uint8_t note, uint8_t velocity = kByteNoValue, uint8_t delay = kByteNoValue);
  void SetAttribute(int index, int32_t value) { AttributeValuesField(machine_)[index] = value; }

  // Writes the tick's values into the blocks and calls ApplyTick.
  void Tick();
  // Renders count samples in one Render call; returns its result.
  bool Render(float* out, int count);
  // Renders count samples in calls of blockSize and appends them; returns the last call's result.
  bool RenderInto(std::vector<float>& out, int count, int blockSize = 256);
  // One tick followed by its samplesPerTick samples.
  bool TickAndRender(std::vector<float>& out, int blockSize = 256);

  void StopAll() { CallStopAll(machine_); }
  void SetTrackCount(int count) { CallSetTrackCount(machine_, count); }
  void ApplyAttributes() { CallApplyAttributes(machine_); }
  const char* ValueText(int parameter, int value) { return CallValueText(machine_, parameter, value); }
  void RunCommand(int index) { CallRunCommand(machine_, index); }

 private:
  MachineLibrary& library_;
  const MachineInfo* info_ = nullptr;
  MachineBase* machine_ = nullptr;
  TimingInfo timing_{};
  HostStyle style_;
  uint8_t globals_[kGlobalParameterCount];
  uint8_t current_[kGlobalParameterCount];  // the host's idea of each global's current value
  uint8_t tracks_[kMaxTracks][kTrackParameterCount];
};

// Parameter no-value codes of the description, by index 0..11.
uint8_t NoValue(int parameter);

// Index of the first differing sample, or -1 when the two are bit-identical.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b);
