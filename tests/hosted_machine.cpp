/*
 * Plays the host's part for a machine: setters collect one tick's values in local arrays, Tick
 * copies them into the machine's own value blocks and applies them, and the render calls then pull
 * samples. Values set after a Tick wait for the next one. The machine keeps reading the timing
 * record by pointer, so that record lives inside the fixture.
 */
#include "tests/hosted_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int32_t kSetupRateOfLateHosts = 44100;
}

#if defined(MORVENDA_LINKED_MACHINE)
// The machine's entry points, linked into this host where no library can be loaded (WebAssembly).
extern "C" {
const MachineInfo* GetInfo();
MachineBase* CreateMachine();
}
#endif

MachineLibrary& BuiltMachineLibrary() {
  // The static's initializer runs on the first call only, so every later caller shares one loaded
  // library.
  static MachineLibrary library = [] {
    MachineLibrary loaded;
    std::string error;
#if defined(MORVENDA_LINKED_MACHINE)
    const bool opened = LinkedMachineLibrary(MORVENDA_MACHINE_PATH, &GetInfo, &CreateMachine, &loaded, &error);
#else
    const bool opened = OpenMachineLibrary(MORVENDA_MACHINE_PATH, &loaded, &error);
#endif
    if (!opened) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return loaded;
  }();
  return library;
}

// Globals and track parameters share one index range, so a track parameter p is looked up as kNote
// + p.
uint8_t NoValue(int parameter) {
  static const MachineInfo* info = BuiltMachineLibrary().getInfo();
  return static_cast<uint8_t>(info->parameters[parameter]->noValue);
}

HostedMachine::HostedMachine(int32_t sampleRate, int32_t samplesPerTick, int tracks, HostStyle style,
                             const int32_t* attributes, MachineLibrary& library)
    : library_(library), style_(style) {
  info_ = library_.getInfo();
  machine_ = CallCreateMachine(library_.createMachine);
  if (machine_ == nullptr) {
    std::abort();
  }
  timing_.sampleRate = style_.rateAfterSetup ? kSetupRateOfLateHosts : sampleRate;
  timing_.samplesPerTick = samplesPerTick;
  SetTimingField(machine_, &timing_);
  CallSetup(machine_, nullptr);
  // The machine already holds the record's address, so this write reaches it without another
  // SetTimingField.
  timing_.sampleRate = sampleRate;
  for (int k = 0; k < info_->attributeCount; ++k) {
    AttributeValuesField(machine_)[k] = attributes != nullptr ? attributes[k] : info_->attributes[k]->defaultValue;
  }
  CallApplyAttributes(machine_);
  CallSetTrackCount(machine_, tracks);
  for (int p = 0; p < kGlobalParameterCount; ++p) {
    globals_[p] = NoValue(p);
    current_[p] = static_cast<uint8_t>(info_->parameters[p]->defaultValue);
  }
  for (auto& record : tracks_) {
    for (int p = 0; p < kTrackParameterCount; ++p) {
      record[p] = NoValue(kNote + p);
    }
  }
}

HostedMachine::~HostedMachine() { CallDelete(machine_); }

void HostedMachine::SetGlobal(int parameter, uint8_t value) { globals_[parameter] = value; }

void HostedMachine::SetTrack(int track, int parameter, uint8_t value) { tracks_[track][parameter] = value; }

// Replaces all three pending values, so omitting velocity or delay clears one set earlier for the
// same tick; the bend values stay.
void HostedMachine::Note(int track, uint8_t note, uint8_t velocity, uint8_t delay) {
  SetTrack(track, 0, note);
  SetTrack(track, 1, velocity);
  SetTrack(track, 2, delay);
}

void HostedMachine::Tick() {
  for (int p = 0; p < kGlobalParameterCount; ++p) {
    // Setting a global to its no-value code therefore counts as not setting it, and current_ keeps
    // its value.
    if (globals_[p] != NoValue(p)) {
      current_[p] = globals_[p];
    }
    GlobalValuesField(machine_)[p] = style_.globalsEveryTick ? current_[p] : globals_[p];
    globals_[p] = NoValue(p);
  }
  // Covers kMaxTracks records whatever track count the machine was given.
  for (int t = 0; t < kMaxTracks; ++t) {
    for (int p = 0; p < kTrackParameterCount; ++p) {
      TrackValuesField(machine_)[t * kTrackParameterCount + p] = tracks_[t][p];
      tracks_[t][p] = NoValue(kNote + p);
    }
  }
  CallApplyTick(machine_);
}

bool HostedMachine::Render(float* out, int count) { return CallRender(machine_, out, count, 0); }

bool HostedMachine::RenderInto(std::vector<float>& out, int count, int blockSize) {
  bool result = false;
  for (int done = 0; done < count;) {
    // The last call takes the remainder: 1102 samples in blocks of 256 make four full calls and
    // one of 78. A count of 0 makes no call and returns false.
    const int c = std::min(blockSize, count - done);
    const size_t at = out.size();
    out.resize(at + c);
    result = CallRender(machine_, out.data() + at, c, 0);
    done += c;
  }
  return result;
}

bool HostedMachine::TickAndRender(std::vector<float>& out, int blockSize) {
  Tick();
  return RenderInto(out, timing_.samplesPerTick, blockSize);
}

long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Comparing bytes tells 0.0 from -0.0, which == would treat as equal.
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
      return static_cast<long>(i);
    }
  }
  // When one vector is a prefix of the other, the shorter length is the first difference.
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}
