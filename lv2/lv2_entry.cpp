// The bundle's one exported symbol, lv2_descriptor, and the plug-in's entry points.
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <new>

#include "lv2/synth_plugin.h"

namespace {

const LV2_URID_Map* FindMap(const LV2_Feature* const* features) {
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
      return static_cast<const LV2_URID_Map*>(features[i]->data);
    }
  }
  return nullptr;
}

// [instantiation] the plug-in's only allocation.
LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  auto* plugin = new (std::nothrow) SynthPlugin();
  if (plugin != nullptr && !plugin->Init(rate, FindMap(features))) {
    delete plugin;
    plugin = nullptr;
  }
  return plugin;
}

void ConnectPort(LV2_Handle instance, uint32_t port, void* data) {
  static_cast<SynthPlugin*>(instance)->Connect(port, data);
}

void Activate(LV2_Handle instance) { static_cast<SynthPlugin*>(instance)->Activate(); }

void Run(LV2_Handle instance, uint32_t frames) { static_cast<SynthPlugin*>(instance)->Run(frames); }

void Deactivate(LV2_Handle) {}

void Cleanup(LV2_Handle instance) { delete static_cast<SynthPlugin*>(instance); }

// No extension: every setting is a port, which hosts save themselves.
const void* ExtensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {
    kPluginUri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
