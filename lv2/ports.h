// The plug-in's ports: their indices (a new port comes last, so that sessions keep theirs), and one table of the
// control inputs from which both the plug-in (clamping and rounding what the host sends) and the bundle's
// description are made. The seven sound controls carry the machine's own parameter values, ranges and defaults;
// the twelve tuning controls the machine's tuning attributes, in cents.
#pragma once

#include <cstdint>

enum PortIndex : uint32_t {
  kPortEvents = 0,  // atom sequence: MIDI and the host's time position
  kPortOutput,      // mono audio
  kPortLatency,     // reports the look-ahead in frames
  kPortWaveform,    // the seven globals, in the machine's order
  kPortStrength,
  kPortLowpass,
  kPortShape,
  kPortAttack,
  kPortDecay,
  kPortRelease,
  kPortPolyphony,
  kPortGlide,
  kPortLegato,
  kPortGain,
  kPortTuneC,  // twelve note-name offsets in cents, C to B
  kPortTuneB = kPortTuneC + 11,
  kPortNotify,  // atom sequence out: the meter and the tuning files' names, for the window
  kPortCount
};

constexpr uint32_t kFirstGlobalPort = kPortWaveform;
constexpr int kGlobalPorts = 7;
constexpr uint32_t kFirstControlPort = kPortWaveform;
constexpr uint32_t kControlPortsEnd = kPortTuneB + 1;  // the control inputs end before the notify port
constexpr int kControlPorts = kControlPortsEnd - kFirstControlPort;
constexpr uint32_t kFirstTuningPort = kPortTuneC;
constexpr int kTuningPorts = kPortTuneB - kPortTuneC + 1;

constexpr float kMinGainDb = -60.0f;
constexpr float kMaxGainDb = 12.0f;

// How a control is shown and read: machine values show the machine's value texts as labels.
// Cents are kept to the machine's tenth of a cent.
enum class ControlKind { kMachineValue, kInteger, kToggle, kDecibels, kCents };

struct ControlPort {
  uint32_t index;
  const char* symbol;
  const char* name;
  ControlKind kind;
  float minimum;
  float maximum;
  float defaultValue;
  // An LV2 unit ("ms", "db"), "bins" for the machine's own, or null. The machine's values are not
  // in a unit; their labelled points carry the machine's value texts instead.
  const char* unit;
};

// The control inputs, in port order; the machine's entries take their range and default from
// the machine's description.
const ControlPort& Control(uint32_t port);

// A host value made into what the control means: clamped to the range and rounded to the nearest
// integer, tenth for cents; decibels are not rounded.
float ControlValue(const ControlPort& control, float hostValue);
