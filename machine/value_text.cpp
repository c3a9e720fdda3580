// Display texts for parameter values. Their formulas mirror the engine's, at its internal rate of
// twice the host rate, so that the host shows the times the envelope really takes.
#include <cmath>
#include <cstdio>

#include "entry/description.h"
#include "machine/synth_machine.h"

namespace {

// Shared by every machine in the process and overwritten by every call, as hosts expect: the text
// stays valid until the next call of any machine.
constexpr int kTextSize = 20;
char valueTextBuffer[kTextSize];

// Internal samples until the distance to the target has shrunk to 30 %, in milliseconds.
double ThirtyPercentTime(double base, int value, int32_t sampleRate) {
  // In double, so that any int32 a host passes stays defined; exact for every byte value.
  const float f = static_cast<float>(128.0 - static_cast<double>(value));
  const double g = std::pow(base, static_cast<double>(f * f / 128.0f));
  return std::log(0.3) / std::log(g) * 500.0 / sampleRate;
}

}  // namespace

const char* SynthMachine::ValueText(int32_t parameter, int32_t value) {
  switch (parameter) {
    case kLowpass:
      std::snprintf(valueTextBuffer, kTextSize, "%d bins", value);
      return valueTextBuffer;
    case kShape:
      std::snprintf(valueTextBuffer, kTextSize, "%1.2f", value * 0.03125);
      return valueTextBuffer;
    case kAttack: {
      // The attack length at 44100 Hz; 0.000011337868 is 1/88200 as a float.
      const double samples = static_cast<double>(value) * value + 1.0;
      std::snprintf(valueTextBuffer, kTextSize, "%1.2f ms",
                    samples * static_cast<double>(0.000011337868f) * 1000.0);
      return valueTextBuffer;
    }
    case kDecay:
      if (value == 128) {
        return "inf ms";
      }
      std::snprintf(valueTextBuffer, kTextSize, "%1.2f ms", ThirtyPercentTime(0.99999, value, SampleRate()));
      return valueTextBuffer;
    case kRelease:
      std::snprintf(valueTextBuffer, kTextSize, "%1.2f ms", ThirtyPercentTime(0.9999, value, SampleRate()));
      return valueTextBuffer;
    default:
      return nullptr;
  }
}
