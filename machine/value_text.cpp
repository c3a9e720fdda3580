// Display texts for parameter values. The envelope's times come from the envelope unit, at the
// internal rate of twice the host rate, so that the host shows the times the envelope really takes.
#include <cmath>
#include <cstdio>

#include "machine/description.h"
#include "machine/synth_machine.h"

namespace {

// Shared by every machine in the process and overwritten by every call, as hosts expect: the text
// stays valid until the next call of any machine.
char valueTextBuffer[kValueTextSize];

}  // namespace

const char* SynthMachine::ValueText(int32_t parameter, int32_t value) {
  switch (parameter) {
    case kLowpass: std::snprintf(valueTextBuffer, kValueTextSize, "%d bins", value); return valueTextBuffer;
    case kShape: std::snprintf(valueTextBuffer, kValueTextSize, "%1.2f", value * 0.03125); return valueTextBuffer;
    case kAttack:
      std::snprintf(valueTextBuffer, kValueTextSize, "%1.2f ms", AttackMilliseconds(value));
      return valueTextBuffer;
    case kDecay:
      if (value == 128) {
        return "inf ms";
      }
      std::snprintf(valueTextBuffer, kValueTextSize, "%1.2f ms", DecayMilliseconds(value, SampleRate()));
      return valueTextBuffer;
    case kRelease:
      std::snprintf(valueTextBuffer, kValueTextSize, "%1.2f ms", ReleaseMilliseconds(value, SampleRate()));
      return valueTextBuffer;
    default: return nullptr;
  }
}
