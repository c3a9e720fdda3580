// Fuzzes the machine as a host drives it: the input chooses the sample rates, tick lengths,
// attributes and track counts of a few machines in one process, then a sequence of ticks with any
// byte in any parameter, Render calls of 0 to 16384 samples, StopAll, commands, track-count and rate
// changes and value texts for any parameter and value. Every Render output must be finite and
// within the derived output bound, not subnormal, and report silence only for a silent last block;
// every value text must be null or terminated within its 20 bytes. The first machine has a twin
// that receives the same calls and must give the same bits. A failed check aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hostkit/song_player.h"
#include "machine/output_bound.h"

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
  std::fprintf(stderr, "check failed: %s (sample %ld of %d = %g, result %d)\n", what, fault.sample, fault.count,
               static_cast<double>(fault.value), fault.result ? 1 : 0);
  std::abort();
}

int32_t SampleRate(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) {
    return kHostSampleRates[in.ConsumeIntegralInRange(0, kHostSampleRateCount - 1)];
  }
  return in.ConsumeIntegralInRange(kLowestRate, kHighestRate);
}

// The machines one operation goes to: one machine, or the first machine and its twin, which must
// stay bit-identical to it whatever the other machines of the process do.
struct Targets {
  DrivenMachine* machine[2];
  int count;
};

void WriteAttributes(FuzzedDataProvider& in, const Targets& to) {
  const MachineInfo& info = to.machine[0]->Info();
  for (int k = 0; k < info.attributeCount; ++k) {
    const AttributeInfo& a = *info.attributes[k];
    // Mostly the described range; sometimes any integer, from a host that does not check.
    const int32_t value = in.ConsumeIntegralInRange(0, 7) != 0 ? in.ConsumeIntegralInRange(a.minimum, a.maximum)
                                                               : in.ConsumeIntegral<int32_t>();
    for (int i = 0; i < to.count; ++i) to.machine[i]->Machine()->attributeValues[k] = value;
  }
  for (int i = 0; i < to.count; ++i) to.machine[i]->Machine()->ApplyAttributes();
}

void Tick(FuzzedDataProvider& in, const Targets& to) {
  const MachineInfo& info = to.machine[0]->Info();
  for (int i = 0; i < to.count; ++i) to.machine[i]->ClearTick();
  // Each parameter of each track either keeps its no-value code or takes any byte.
  for (int p = 0; p < info.globalParameterCount + info.trackParameterCount; ++p) {
    const int tracks = p < info.globalParameterCount ? 1 : info.maxTracks;
    for (int t = 0; t < tracks; ++t) {
      if (in.ConsumeBool()) {
        const uint8_t value = in.ConsumeIntegral<uint8_t>();
        for (int i = 0; i < to.count; ++i) to.machine[i]->SetValue(p, t, value);
      }
    }
  }
  for (int i = 0; i < to.count; ++i) to.machine[i]->ApplyTick();
}

void Render(const Targets& to, int count, const RenderChecks& checks) {
  // Exactly the size asked for, so that a write past the end is caught.
  std::unique_ptr<float[]> out[2];
  bool result[2] = {};
  for (int i = 0; i < to.count; ++i) {
    out[i].reset(new float[count > 0 ? count : 1]);
    RenderFault fault;
    result[i] = to.machine[i]->Render(out[i].get(), count);
    if (!CheckRender(out[i].get(), count, result[i], checks, fault)) {
      Fail(fault.what, fault);
    }
  }
  if (to.count == 2 &&
      (result[0] != result[1] || std::memcmp(out[0].get(), out[1].get(), sizeof(float) * count) != 0)) {
    Fail("the twin machines differ", RenderFault{});
  }
}

void ValueText(FuzzedDataProvider& in, const Targets& to) {
  const bool anyInteger = in.ConsumeBool();
  const int32_t parameter = anyInteger ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegralInRange(0, 11);
  const int32_t value = anyInteger ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegral<uint8_t>();
  for (int i = 0; i < to.count; ++i) {
    if (!CheckValueText(to.machine[i]->Machine()->ValueText(parameter, value))) {
      Fail("value text not terminated within 20 bytes", RenderFault{});
    }
  }
}

void RateChange(FuzzedDataProvider& in, const Targets& to) {
  const int32_t rate = SampleRate(in);
  const int32_t samplesPerTick = in.ConsumeIntegralInRange(1, rate);
  for (int i = 0; i < to.count; ++i) {
    to.machine[i]->Timing().sampleRate = rate;
    to.machine[i]->Timing().samplesPerTick = samplesPerTick;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const RenderChecks checks{OutputBound(true), true};

  // Machine 0 gets a twin, created right after it and set up the same way.
  std::unique_ptr<DrivenMachine> machines[kMaxMachines];
  std::unique_ptr<DrivenMachine> twin;
  const int machineCount = in.ConsumeIntegralInRange(1, kMaxMachines);
  for (int i = 0; i < machineCount; ++i) {
    const int32_t rate = SampleRate(in);
    const int32_t samplesPerTick = in.ConsumeIntegralInRange(1, rate);
    const int tracks = in.ConsumeIntegralInRange(1, 16);
    machines[i] = std::make_unique<DrivenMachine>(GetInfo, CreateMachine, rate, samplesPerTick, tracks);
    if (i == 0) twin = std::make_unique<DrivenMachine>(GetInfo, CreateMachine, rate, samplesPerTick, tracks);
    WriteAttributes(in, i == 0 ? Targets{{machines[0].get(), twin.get()}, 2} : Targets{{machines[i].get()}, 1});
  }

  for (int op = 0; op < kMaxOperations && in.remaining_bytes() > 0; ++op) {
    const int index = in.ConsumeIntegralInRange(0, machineCount - 1);
    const Targets to =
        index == 0 ? Targets{{machines[0].get(), twin.get()}, 2} : Targets{{machines[index].get()}, 1};
    switch (in.ConsumeIntegralInRange<int>(0, kOperationCount - 1)) {
      case kTick: Tick(in, to); break;
      case kRender: Render(to, in.ConsumeIntegralInRange(0, kLargestBlock), checks); break;
      case kRenderHostSize:
        Render(to, kHostBlockSizes[in.ConsumeIntegralInRange(0, kHostBlockSizeCount - 1)], checks);
        break;
      case kStopAll:
        for (int i = 0; i < to.count; ++i) to.machine[i]->Machine()->StopAll();
        break;
      case kTrackCount: {
        const int tracks = in.ConsumeIntegralInRange(1, 16);
        for (int i = 0; i < to.count; ++i) to.machine[i]->SetTrackCount(tracks);
        break;
      }
      case kValueText: ValueText(in, to); break;
      case kCommand: {
        // Command 0 is the about box, which only shows text for a person; the others do nothing.
        const int command = in.ConsumeIntegralInRange(1, 1000);
        for (int i = 0; i < to.count; ++i) to.machine[i]->Machine()->RunCommand(command);
        break;
      }
      case kRateChange: RateChange(in, to); break;
      case kAttributes: WriteAttributes(in, to); break;
    }
  }
  return 0;
}
