// The plug-in's ports: their indices, and one table of the control inputs from which both the
// plug-in (clamping and rounding what the host sends) and the bundle's description are made.
// The seven sound controls carry the machine's own parameter values, ranges and defaults.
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
  kPortCount
};

constexpr uint32_t kFirstGlobalPort = kPortWaveform;
constexpr int kGlobalPorts = 7;
constexpr uint32_t kFirstControlPort = kPortWaveform;
constexpr int kControlPorts = kPortCount - kFirstControlPort;

constexpr float kMinGainDb = -60.0f;
constexpr float kMaxGainDb = 12.0f;

// How a control is shown and read: machine values show the machine's value texts as labels.
enum class ControlKind { kMachineValue, kInteger, kToggle, kDecibels };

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

// A host value made into what the control means: clamped to the range and, unless the control
// is in decibels, rounded to the nearest integer.
float ControlValue(const ControlPort& control, float hostValue);
