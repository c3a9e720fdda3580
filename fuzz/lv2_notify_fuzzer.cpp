// Fuzzes the window's reader of the plug-in's reports (lv2/notify_message.h) with the atoms a host
// may pass to port_event from the notify port: any bytes, of any size. Every read must stay inside
// the message (the sanitizers check that), and what the reader gives the window must be in range:
// keys 0..127 or free, a finite peak at least 0, names terminated within their fields.
//
// The input is the message itself, in a buffer of exactly its size. The URIDs are those of
// fuzz/lv2_fuzz_host.h, from 1, and then the reports' own in the order MapNotifyUris maps them:
// the meter 31, its peak 32, its keys 33, its held voices 34, the tuning files 35.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/lv2_fuzz_host.h"
#include "lv2/notify_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const NotifyUris uris = MapNotifyUris(FuzzUridMap());
  const std::unique_ptr<uint8_t[]> message(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(message.get(), data, size);
  MeterReport meter;
  TuningNames names;
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
  switch (ReadNotify(size > 0 ? message.get() : nullptr, length, uris, &meter, &names)) {
    case NotifyKind::kMeter:
      if (!std::isfinite(meter.peak) || meter.peak < 0.0f) FuzzFail("a peak out of range");
      for (int8_t key : meter.keys) {
        if (key < -1) FuzzFail("a key out of range");
      }
      break;
    case NotifyKind::kNames:
      if (strnlen(names.scale, kNameBytes) == kNameBytes || strnlen(names.keyboard, kNameBytes) == kNameBytes) {
        FuzzFail("a name without its terminating zero");
      }
      break;
    case NotifyKind::kNone: break;
  }
  return 0;
}
