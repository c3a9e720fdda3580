#include "machine/synth_machine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/message_box.h"
#include "machine/constants.h"
#include "machine/description.h"

namespace {
constexpr int32_t kMinSampleRate = 1000;
constexpr int kSetupVelocity = 48;
}  // namespace

float TuningValue(int32_t attribute, int name) {
  // 0.001 is the single-precision constant; the sum is formed in double and rounded once.
  return static_cast<float>(static_cast<double>(attribute) * static_cast<double>(0.001f) +
                            static_cast<double>(name - 1) - 12.0);
}

SynthMachine::SynthMachine() { Reset(); }

void SynthMachine::Reset() {
  kernels = ChooseKernelForm();
  std::memset(&blocks, 0, sizeof(blocks));
  globalValues = blocks.global;
  trackValues = &blocks.track[0].note;
  attributeValues = blocks.attributes;
  for (int k = 0; k < kAttributeCount; ++k) {
    blocks.attributes[k] = kDefaultAttribute;
  }
  ApplyAttributes();
  output.Reset();
  crossfade.Init();
  crossfade.Reset();
  trackCount = 1;
  voicesKnownIdle = false;
}

int32_t SynthMachine::SampleRate() const { return std::max(timing->sampleRate, kMinSampleRate); }

void SynthMachine::DeriveRateSettings(int32_t sampleRate) {
  derivedSampleRate = sampleRate;
  phaseScale = 4294967296.0 / (2.0 * sampleRate);
  output.SetRate(sampleRate);
  // The attack keeps its length in milliseconds, also for a host whose first tick came before
  // it wrote the real rate, or that never sends Attack at all.
  attackLength = AttackLength(sampleRate, attackValue);
}

void SynthMachine::Setup(void* stream) {
  (void)stream;
  outputSilent = true;
  shapeTarget = 0;
  crossfade.Reset();
  regeneratePending = false;
  voicesKnownIdle = false;
  for (Voice& v : voices) {
    v.velocity = kSetupVelocity;
    v.frequency = 0.0;
    v.phase = 0;
    v.phaseIncrement = 0;
    v.envelope.Reset();
    v.delayRemaining = kNoEventPending;
    v.glideRemaining = 0;
    v.glideFactor = 1.0;
    // Always written before they are read; cleared so that a machine's state is fully defined.
    v.pendingNote = v.pendingVelocity = v.pendingBendNote = v.pendingBendTime = 0;
  }
  // The settings a host's first tick would give with every default, so that a host which never
  // sends the global values still plays the default sound.
  for (int p = kWaveform; p <= kRelease; ++p) {
    ApplyGlobal(p, Parameter(p).defaultValue);
  }
  DeriveRateSettings(SampleRate());
}

void SynthMachine::SetTrackCount(int32_t count) {
  // A count outside the description's range is clamped: no voice outside the bank is touched.
  trackCount = std::clamp<int32_t>(count, 1, kMaxTracks);
  voicesKnownIdle = false;  // voices above the old count may have kept a note or an event
}

void SynthMachine::ApplyAttributes() {
  for (int k = 0; k < kAttributeCount; ++k) {
    tunedAttributes[k] = blocks.attributes[k];
    tuning[k] = TuningValue(blocks.attributes[k], k + 1);
  }
}

#if MACHINE_TABLE_DESTROY
void* SynthMachine::Destroy(uint32_t flags) {
  if ((flags & 1u) != 0) {
    delete this;
  } else {
    this->~SynthMachine();
  }
  return this;
}
#endif

void SynthMachine::RunCommand(int32_t index) {
  if (index == 0) {
    ShowMessageBox("About zt morvenda2", "zt morvenda2 v2.07\n\n");
  }
}

void SynthMachine::StopAll() {
  for (Voice& v : voices) {
    v.PostEvent(kNoteOff, kKeepSustain, 0, 0, 0);
  }
  voicesKnownIdle = false;
}
