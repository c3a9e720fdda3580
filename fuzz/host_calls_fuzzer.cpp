// Fuzzes the machine as a host drives it: the input chooses the sample rates, tick lengths,
// attributes and track counts of a few machines in one process, then a sequence of ticks with any
// byte in any parameter, Render calls of 0 to 16384 samples, StopAll, commands, track-count and rate
// changes and value texts for any parameter and value. Every Render output must be finite and
// within the derived output bound, not subnormal, and report silence only for a silent last block;
// every value text must be null or terminated within its 20 bytes. A failed check aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tests/reliability/song_player.h"

// The machine's two entry points, linked in with the engine so that the whole machine is
// instrumented for coverage; the fuzzer still reaches it only through them.
extern "C" const MachineInfo* GetInfo();
extern "C" MachineBase* CreateMachine();

namespace {

constexpr int kMaxMachines = 3;
constexpr int kMaxOperations = 400;
constexpr int32_t kLowestRate = 8000;
constexpr int32_t kHighestRate = 768000;

enum Operation : uint8_t {
  kTick,
  kRender,
  kRenderHostSize,
  kStopAll,
  kTrackCount,
  kValueText,
  kCommand,
  kRateChange,
  kAttributes,
  kOperationCount
};

[[noreturn]] void Fail(const char* what, const RenderFault& fault) {
  std::fprintf(stderr, "check failed: %s (sample %ld of %d = %g, result %d)\n", what, fault.sample,
               fault.count, static_cast<double>(fault.value), fault.result ? 1 : 0);
  std::abort();
}

int32_t SampleRate(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) {
    return kHostSampleRates[in.ConsumeIntegralInRange(0, kHostSampleRateCount - 1)];
  }
  return in.ConsumeIntegralInRange(kLowestRate, kHighestRate);
}

void WriteAttributes(FuzzedDataProvider& in, DrivenMachine& m) {
  const MachineInfo& info = m.Info();
  for (int k = 0; k < info.attributeCount; ++k) {
    const AttributeInfo& a = *info.attributes[k];
    // Mostly the described range; sometimes any integer, from a host that does not check.
    m.Machine()->attributeValues[k] =
        in.ConsumeIntegralInRange(0, 7) != 0 ? in.ConsumeIntegralInRange(a.minimum, a.maximum) : in.ConsumeIntegral<int32_t>();
  }
  m.Machine()->ApplyAttributes();
}

void Tick(FuzzedDataProvider& in, DrivenMachine& m) {
  const MachineInfo& info = m.Info();
  m.ClearTick();
  // Each parameter of each track either keeps its no-value code or takes any byte.
  for (int p = 0; p < info.globalParameterCount + info.trackParameterCount; ++p) {
    const int tracks = p < info.globalParameterCount ? 1 : info.maxTracks;
    for (int t = 0; t < tracks; ++t) {
      if (in.ConsumeBool()) {
        m.SetValue(p, t, in.ConsumeIntegral<uint8_t>());
      }
    }
  }
  m.ApplyTick();
}

void Render(DrivenMachine& m, int count, const RenderChecks& checks) {
  // Exactly the size asked for, so that a write past the end is caught.
  std::unique_ptr<float[]> out(new float[count > 0 ? count : 1]);
  RenderFault fault;
  if (!CheckRender(out.get(), count, m.Render(out.get(), count), checks, fault)) {
    Fail(fault.what, fault);
  }
}

void ValueText(FuzzedDataProvider& in, DrivenMachine& m) {
  const bool anyInteger = in.ConsumeBool();
  const int32_t parameter = anyInteger ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegralInRange(0, 11);
  const int32_t value = anyInteger ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegral<uint8_t>();
  if (!CheckValueText(m.Machine()->ValueText(parameter, value))) {
    Fail("value text not terminated within 20 bytes", RenderFault{});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const RenderChecks checks{OutputBound(true), true};

  std::unique_ptr<DrivenMachine> machines[kMaxMachines];
  const int machineCount = in.ConsumeIntegralInRange(1, kMaxMachines);
  for (int i = 0; i < machineCount; ++i) {
    const int32_t rate = SampleRate(in);
    const int32_t samplesPerTick = in.ConsumeIntegralInRange(1, rate);
    machines[i] = std::make_unique<DrivenMachine>(GetInfo, CreateMachine, rate,
                                                  samplesPerTick, in.ConsumeIntegralInRange(1, 16));
    WriteAttributes(in, *machines[i]);
  }

  for (int op = 0; op < kMaxOperations && in.remaining_bytes() > 0; ++op) {
    DrivenMachine& m = *machines[in.ConsumeIntegralInRange(0, machineCount - 1)];
    switch (in.ConsumeIntegralInRange<int>(0, kOperationCount - 1)) {
      case kTick:
        Tick(in, m);
        break;
      case kRender:
        Render(m, in.ConsumeIntegralInRange(0, kLargestBlock), checks);
        break;
      case kRenderHostSize:
        Render(m, kHostBlockSizes[in.ConsumeIntegralInRange(0, kHostBlockSizeCount - 1)], checks);
        break;
      case kStopAll:
        m.Machine()->StopAll();
        break;
      case kTrackCount:
        m.SetTrackCount(in.ConsumeIntegralInRange(1, 16));
        break;
      case kValueText:
        ValueText(in, m);
        break;
      case kCommand:
        // Command 0 is the about box, which only shows text for a person; the others do nothing.
        m.Machine()->RunCommand(in.ConsumeIntegralInRange(1, 1000));
        break;
      case kRateChange:
        m.Timing().sampleRate = SampleRate(in);
        m.Timing().samplesPerTick = in.ConsumeIntegralInRange(1, m.Timing().sampleRate);
        break;
      case kAttributes:
        WriteAttributes(in, m);
        break;
    }
  }
  return 0;
}
