// The bundle's factory presets as an LV2 host finds them: lilv lists them for the plug-in, each
// loads as a state that sets the seven sound controls to the preset table's values, and the
// plug-in plays a chord with them.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "hostkit/presets.h"
#include "lv2/ports.h"
#include "tests/lv2_host.h"
#include "tickhost/decibels.h"

namespace {

using PortValues = std::map<std::string, float>;

void CollectPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
  auto& values = *static_cast<std::pair<PortValues*, LV2_URID>*>(data);
  if (type == values.second && size == sizeof(float)) (*values.first)[symbol] = *static_cast<const float*>(value);
}

struct LoadedPreset {
  std::string uri;
  std::string label;
  PortValues ports;
};

// Every preset lilv relates to the plug-in, loaded as a host loads one before applying it.
std::vector<LoadedPreset> LoadPresets(Lv2Host& host, LV2_URID_Map* map, LV2_URID floatType) {
  LilvWorld* world = host.World();
  LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
  LilvNodes* related = lilv_plugin_get_related(host.Plugin(), presetClass);
  std::vector<LoadedPreset> presets;
  LILV_FOREACH(nodes, i, related) {
    const LilvNode* uri = lilv_nodes_get(related, i);
    lilv_world_load_resource(world, uri);
    LoadedPreset loaded{lilv_node_as_uri(uri), "", {}};
    if (LilvNodes* labels = lilv_world_find_nodes(world, uri, label, nullptr)) {
      if (lilv_nodes_size(labels) > 0) loaded.label = lilv_node_as_string(lilv_nodes_get_first(labels));
      lilv_nodes_free(labels);
    }
    if (LilvState* state = lilv_state_new_from_world(world, map, uri)) {
      std::pair<PortValues*, LV2_URID> sink{&loaded.ports, floatType};
      lilv_state_emit_port_values(state, CollectPortValue, &sink);
      lilv_state_free(state);
    }
    presets.push_back(loaded);
  }
  lilv_nodes_free(related);
  lilv_node_free(label);
  lilv_node_free(presetClass);
  return presets;
}

TEST(Lv2Presets, EveryFactoryPresetLoadsWithItsSevenValues) {
  Lv2Host host;
  const std::vector<LoadedPreset> presets = LoadPresets(host, host.UridMap(), host.Urid(LV2_ATOM__Float));
  ASSERT_EQ(presets.size(), FactoryPresets().size());
  for (const Preset& preset : FactoryPresets()) {
    SCOPED_TRACE(preset.name);
    const std::string uri = std::string("urn:zt:morvenda2:preset:") + preset.name;
    const auto found =
        std::find_if(presets.begin(), presets.end(), [&](const LoadedPreset& p) { return p.uri == uri; });
    ASSERT_NE(found, presets.end());
    EXPECT_EQ(found->label, preset.label);
    ASSERT_EQ(found->ports.size(), static_cast<size_t>(kGlobalPorts));
    for (int k = 0; k < kGlobalPorts; ++k) {
      const ControlPort& control = Control(kFirstGlobalPort + k);
      SCOPED_TRACE(control.symbol);
      EXPECT_EQ(found->ports.at(control.symbol), preset.values[k]);
      EXPECT_GE(preset.values[k], control.minimum);
      EXPECT_LE(preset.values[k], control.maximum);
    }
  }
}

TEST(Lv2Presets, EveryFactoryPresetPlaysAChordAtTheDefaultGain) {
  Lv2Host loader;
  for (const LoadedPreset& preset : LoadPresets(loader, loader.UridMap(), loader.Urid(LV2_ATOM__Float))) {
    SCOPED_TRACE(preset.uri);
    ASSERT_EQ(preset.ports.size(), static_cast<size_t>(kGlobalPorts));
    // The values as lilv restores them, the way a host applies a preset.
    Lv2Host host;
    for (const auto& [symbol, value] : preset.ports) host.Set(symbol.c_str(), value);
    const double rate = host.SampleRate();
    // A held four-note chord (C, E, G and B below middle C) at a medium velocity, then released.
    std::vector<HostEvent> events;
    for (int key : {48, 52, 55, 59}) {
      events.push_back(NoteOn(0, key, 64));
      events.push_back(NoteOff(static_cast<int64_t>(2 * rate), key));
    }
    const std::vector<float> out = host.Render(events, static_cast<int64_t>(3 * rate));
    float peak = 0.0f;
    for (float x : out) {
      ASSERT_TRUE(std::isfinite(x));
      peak = std::max(peak, std::fabs(x));
    }
    EXPECT_LE(AmplitudeDb<double>(peak, -HUGE_VAL), -1.0);
    EXPECT_GT(AmplitudeDb<double>(Rms(out, 0, static_cast<size_t>(2 * rate)), -HUGE_VAL), -60.0);
  }
}

}  // namespace
