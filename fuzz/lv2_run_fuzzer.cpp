// Fuzzes the LV2 plug-in's run() with the atom sequences a host, well-behaved or not, may hand it:
// MIDI of any length, objects, patch:Set and patch:Get, time:Position, nested and truncated atoms,
// sizes that lie. Every read must stay inside the sequence (the sanitizers check that), every
// sample must be finite, what run() asks of the worker must be a well-formed request, and what it
// writes to the notify port (a buffer of 0 to 632 bytes, by the block's frames) must be a sequence
// within the buffer of whole reports that the window reads.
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
#include "lv2/notify_message.h"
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

// The notify port's sequence, as the host offered it as a chunk of capacity bytes.
void CheckNotified(const uint64_t* buffer, uint32_t capacity, const NotifyUris& uris) {
  const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(buffer);
  if (capacity < sizeof(LV2_Atom_Sequence)) {
    if (capacity >= sizeof(LV2_Atom) && sequence->atom.type != 0) FuzzFail("a sequence where none fits");
    return;
  }
  if (sequence->atom.type != FuzzUrid(LV2_ATOM__Sequence)) FuzzFail("no sequence on the notify port");
  const uint32_t size = sequence->atom.size;
  if (size < sizeof(LV2_Atom_Sequence_Body) || size > capacity - sizeof(LV2_Atom)) {
    FuzzFail("a sequence past the notify buffer");
  }
  const auto* body = reinterpret_cast<const uint8_t*>(&sequence->body);
  for (uint64_t at = sizeof(LV2_Atom_Sequence_Body); at < size;) {
    if (size - at < sizeof(LV2_Atom_Event)) FuzzFail("a part of an event on the notify port");
    const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + at);
    if (event->body.size > size - at - sizeof(LV2_Atom_Event)) FuzzFail("an event past its sequence");
    MeterReport meter;
    TuningNames names;
    if (ReadNotify(&event->body, sizeof(LV2_Atom) + event->body.size, uris, &meter, &names) == NotifyKind::kNone) {
      FuzzFail("a report the window cannot read");
    }
    at += sizeof(LV2_Atom_Event) + ((event->body.size + 7u) & ~7u);
  }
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
  const NotifyUris uris = MapNotifyUris(FuzzUridMap());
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
    // Exactly the capacity, so that a write past it is the sanitizer's error; none: not connected.
    const uint32_t capacity = 8 * (frames % 80);
    const std::unique_ptr<uint64_t[]> notify(new uint64_t[std::max(capacity / 8, 1u)]);
    reinterpret_cast<LV2_Atom*>(notify.get())->size = capacity;
    reinterpret_cast<LV2_Atom*>(notify.get())->type = 0;
    plugin->Connect(kPortEvents, buffer.get());
    plugin->Connect(kPortNotify, capacity > 0 ? notify.get() : nullptr);
    RunChecked(*plugin, frames);
    plugin->Connect(kPortEvents, nullptr);
    if (capacity > 0) CheckNotified(notify.get(), capacity, uris);
  }
  return 0;
}
