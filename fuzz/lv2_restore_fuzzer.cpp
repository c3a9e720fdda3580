// Fuzzes the LV2 plug-in's restore() with the state values a damaged or foreign session may hold:
// any of its keys (and one it does not know), of any type, size and flags, present or not. Every
// read must stay inside the values (the sanitizers check that), the plug-in must then play finite
// samples, and what save() stores (UTF-8 strings, which a host keeps as they are) must restore
// into a new instance that saves the same again.
//
// The input is a list of values, each a 5-byte header (the key, modulo the plug-in's six keys and
// one unknown; the type, modulo String, Path, Int, Chunk, URID and none; the flags; the size,
// little-endian) and the value's bytes. The first value of a key is the one retrieved.
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "fuzz/lv2_fuzz_host.h"
#include "lv2/synth_plugin.h"

namespace {

struct Value {
  uint32_t type = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> bytes;
};
using Values = std::map<LV2_URID, Value>;

const LV2_URID kKeys[] = {
    FuzzUrid(kStateSourceUri),         FuzzUrid(kStateTuningUri),       FuzzUrid(kStateScalaNameUri),
    FuzzUrid(kStateScalaTextUri),      FuzzUrid(kStateKeyboardNameUri), FuzzUrid(kStateKeyboardTextUri),
    FuzzUrid("urn:zt:morvenda2#else"),
};
const LV2_URID kTypes[] = {FuzzUrid(LV2_ATOM__String), FuzzUrid(LV2_ATOM__Path), FuzzUrid(LV2_ATOM__Int),
                           FuzzUrid(LV2_ATOM__Chunk),  FuzzUrid(LV2_ATOM__URID), 0};

// The value handed out last: a copy of exactly its size, so that a read past it is an error.
std::unique_ptr<uint8_t[]> handedOut;

const void* Retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
  const Values& values = *static_cast<const Values*>(handle);
  const auto found = values.find(key);
  if (found == values.end()) return nullptr;
  const Value& v = found->second;
  handedOut.reset(new uint8_t[v.bytes.size() > 0 ? v.bytes.size() : 1]);
  if (!v.bytes.empty()) std::memcpy(handedOut.get(), v.bytes.data(), v.bytes.size());
  *size = v.bytes.size();
  *type = v.type;
  *flags = v.flags;
  return handedOut.get();
}

LV2_State_Status Store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                       uint32_t flags) {
  Values& values = *static_cast<Values*>(handle);
  const auto* bytes = static_cast<const uint8_t*>(value);
  if (type != FuzzUrid(LV2_ATOM__String)) FuzzFail("a value saved not as a string");
  if (size == 0 || bytes[size - 1] != 0 || std::memchr(bytes, 0, size - 1) != nullptr) {
    FuzzFail("a string saved not as one terminated string");
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes), size - 1);
  if (SessionText(text) != text) FuzzFail("a string saved that is not UTF-8");
  if (!values.emplace(key, Value{type, flags, std::vector<uint8_t>(bytes, bytes + size)}).second) {
    FuzzFail("a key saved twice");
  }
  return LV2_STATE_SUCCESS;
}

std::unique_ptr<SynthPlugin> NewPlugin() {
  HostFeatures features;
  features.map = FuzzUridMap();
  auto plugin = std::make_unique<SynthPlugin>();
  if (!plugin->Init(48000.0, features)) FuzzFail("no instance");
  return plugin;
}

Values Saved(SynthPlugin& plugin) {
  Values saved;
  if (plugin.Save(Store, &saved) != LV2_STATE_SUCCESS) FuzzFail("save failed");
  return saved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Values values;
  while (size >= 5) {
    Value v;
    const LV2_URID key = kKeys[data[0] % std::size(kKeys)];
    v.type = kTypes[data[1] % std::size(kTypes)];
    v.flags = data[2];
    const size_t length = std::min<size_t>(data[3] | data[4] << 8, size - 5);
    v.bytes.assign(data + 5, data + 5 + length);
    data += 5 + length;
    size -= 5 + length;
    values.emplace(key, std::move(v));
  }
  const auto plugin = NewPlugin();
  plugin->Restore(Retrieve, &values);
  handedOut.reset();
  RunChecked(*plugin, 256);
  const Values saved = Saved(*plugin);
  const auto again = NewPlugin();
  if (again->Restore(Retrieve, const_cast<Values*>(&saved)) != LV2_STATE_SUCCESS) {
    FuzzFail("a saved state that does not restore");
  }
  handedOut.reset();
  const Values resaved = Saved(*again);
  if (resaved.size() != saved.size()) FuzzFail("a restored state that saves other keys");
  for (const auto& [key, value] : saved) {
    if (resaved.at(key).bytes != value.bytes) FuzzFail("a restored state that saves other values");
  }
  return 0;
}
