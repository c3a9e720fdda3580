// The bundle's one exported symbol, lv2_descriptor, and the plug-in's entry points.
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <new>

#include "lv2/synth_plugin.h"

namespace {

// Walks the host's list up to its null end and picks out three features by URI. Others are
// skipped, and one the host lacks keeps its default in HostFeatures, so Init decides what it can
// do without.
HostFeatures FindFeatures(const LV2_Feature* const* features) {
  HostFeatures found;
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    const char* uri = features[i]->URI;
    const void* data = features[i]->data;
    if (std::strcmp(uri, LV2_URID__map) == 0) {
      found.map = static_cast<const LV2_URID_Map*>(data);
    } else if (std::strcmp(uri, LV2_WORKER__schedule) == 0) {
      found.worker = static_cast<const LV2_Worker_Schedule*>(data);
    } else if (std::strcmp(uri, LV2_LOG__log) == 0) {
      found.log = static_cast<const LV2_Log_Log*>(data);
    }
  }
  return found;
}

// [instantiation] the plug-in's only allocation.
LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  // The nothrow form gives null when memory runs out, instead of throwing an exception through the
  // host's C call.
  auto* plugin = new (std::nothrow) SynthPlugin();
  if (plugin != nullptr && !plugin->Init(rate, FindFeatures(features))) {
    // The host gets null and so has no handle to pass to Cleanup: the object must be freed here.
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

// Nothing is released here, as the instance lives on until Cleanup and may be activated again.
void Deactivate(LV2_Handle) {}

void Cleanup(LV2_Handle instance) { delete static_cast<SynthPlugin*>(instance); }

// The handle is the SynthPlugin pointer that Instantiate returned, so casting it back to that type
// is valid.
SynthPlugin* Of(LV2_Handle instance) { return static_cast<SynthPlugin*>(instance); }

// The host calls this outside the audio thread for work the plug-in scheduled; answers sent
// through respond arrive in WorkResponse, in the audio thread.
LV2_Worker_Status Work(LV2_Handle instance, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data) {
  return Of(instance)->Work(respond, handle, size, data);
}

LV2_Worker_Status WorkResponse(LV2_Handle instance, uint32_t size, const void* data) {
  return Of(instance)->WorkResponse(size, data);
}

LV2_State_Status Save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
  return Of(instance)->Save(store, handle);
}

LV2_State_Status Restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t, const LV2_Feature* const*) {
  return Of(instance)->Restore(retrieve, handle);
}

// The null entry is the optional end-of-cycle callback, which is not used.
const LV2_Worker_Interface kWorker = {Work, WorkResponse, nullptr};
const LV2_State_Interface kState = {Save, Restore};

// The worker loads Scala files; the state keeps the tuning that is not a port.
const void* ExtensionData(const char* uri) {
  // Hosts find the worker and state functions only through this lookup. The tables are static, so
  // the pointers stay valid while the library is loaded.
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &kWorker;
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &kState;
  return nullptr;
}

// The entries are matched by position, so their order must follow LV2_Descriptor's fields.
const LV2_Descriptor kDescriptor = {
    kPluginUri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData,
};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  // Hosts count the index up from 0 until they get null, so null at 1 ends the list after one
  // plug-in.
  return index == 0 ? &kDescriptor : nullptr;
}
