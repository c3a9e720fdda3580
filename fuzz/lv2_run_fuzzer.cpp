// Fuzzes the LV2 plug-in's run() with the atom sequences a host, well-behaved or not, may hand it:
// MIDI of any length, objects, patch:Set and patch:Get, time:Position, nested and truncated atoms,
// sizes that lie. Every read must stay inside the sequence (the sanitizers check that), every
// sample must be finite, and what run() asks of the worker must be a well-formed request.
//
// The input is a list of blocks, each a 4-byte header (little-endian: the block's frames modulo
// 4097, then the number of bytes of its events) and the events of one sequence as they follow its
// unit and padding; the harness writes the sequence's header around them with their true size,
// in a buffer of exactly that size. The URIDs are those of fuzz/lv2_fuzz_host.h, from 1.
#include <lv2/atom/atom.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/lv2_fuzz_host.h"
#include "lv2/synth_plugin.h"

namespace {

constexpr uint32_t kMostFrames = 4096;
constexpr int kMostBlocks = 16;

LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle, uint32_t size, const void* data) {
  const auto* request = static_cast<const uint8_t*>(data);
  if (size < 2 || size > 1 + SynthPlugin::kLongestPath) FuzzFail("a request of no path or a path too long");
  if (request[0] > 1) FuzzFail("a request of no file kind");
  if (request[size - 1] != 0 || std::memchr(request + 1, 0, size - 2) != nullptr) {
    FuzzFail("a request whose path is not one terminated string");
  }
  return LV2_WORKER_SUCCESS;  // the files are not read: their paths are random
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LV2_Worker_Schedule schedule{nullptr, Schedule};
  HostFeatures features;
  features.map = FuzzUridMap();
  features.worker = &schedule;
  const auto plugin = std::make_unique<SynthPlugin>();
  if (!plugin->Init(48000.0, features)) FuzzFail("no instance");
  const LV2_URID sequenceType = FuzzUrid(LV2_ATOM__Sequence);
  for (int block = 0; block < kMostBlocks && size >= 4; ++block) {
    const uint32_t frames = (data[0] | data[1] << 8) % (kMostFrames + 1);
    const size_t length = std::min<size_t>(data[2] | data[3] << 8, size - 4);
    data += 4;
    size -= 4;
    const size_t bytes = sizeof(LV2_Atom_Sequence) + length;
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
    LV2_Atom_Sequence head{{static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body) + length), sequenceType}, {0, 0}};
    std::memcpy(buffer.get(), &head, sizeof head);
    std::memcpy(buffer.get() + sizeof head, data, length);
    data += length;
    size -= length;
    plugin->Connect(kPortEvents, buffer.get());
    RunChecked(*plugin, frames);
    plugin->Connect(kPortEvents, nullptr);
  }
  return 0;
}
