/*
 * Gives the LV2 fuzz targets one process-wide URID table and a run step that aborts on bad output.
 * The plug-in's map feature and FuzzUrid both end in Map, so harness and plug-in agree on the
 * numbers. The table outlives each input, so a URI keeps its URID until the process ends.
 */
#include "fuzz/lv2_fuzz_host.h"

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

const char* const kFuzzUris[] = {
    LV2_ATOM__Sequence,    LV2_MIDI__MidiEvent,      LV2_ATOM__Object,      LV2_ATOM__Blank,
    LV2_ATOM__Float,       LV2_ATOM__Double,         LV2_TIME__Position,    LV2_TIME__speed,
    LV2_ATOM__Path,        LV2_ATOM__URID,           LV2_ATOM__String,      LV2_PATCH__Set,
    LV2_PATCH__Get,        LV2_PATCH__property,      LV2_PATCH__value,      kScalaParameterUri,
    kKeyboardParameterUri, kStateSourceUri,          kStateTuningUri,       kStateScalaNameUri,
    kStateScalaTextUri,    kStateKeyboardNameUri,    kStateKeyboardTextUri, LV2_ATOM__Int,
    LV2_ATOM__Chunk,       LV2_ATOM__Tuple,          LV2_ATOM__Vector,      LV2_TIME__frame,
    LV2_TIME__bar,         LV2_TIME__beatsPerMinute,
};
const int kFuzzUriCount = static_cast<int>(std::size(kFuzzUris));

namespace {

// Built on the first call, because kKeys in the restore fuzzer calls FuzzUrid during static
// initialization.
std::vector<std::string>& Table() {
  static std::vector<std::string> table(kFuzzUris, kFuzzUris + kFuzzUriCount);
  return table;
}

LV2_URID Map(LV2_URID_Map_Handle, const char* uri) {
  auto& table = Table();
  for (size_t i = 0; i < table.size(); ++i) {
    // LV2 reserves URID 0, hence index plus one: the 30 listed URIs take 1 to 30, the first new
    // one 31.
    if (table[i] == uri) return static_cast<LV2_URID>(i + 1);
  }
  table.emplace_back(uri);
  return static_cast<LV2_URID>(table.size());
}

}  // namespace

LV2_URID_Map* FuzzUridMap() {
  static LV2_URID_Map map{nullptr, Map};
  return &map;
}

LV2_URID FuzzUrid(const char* uri) { return Map(nullptr, uri); }

void FuzzFail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

void RunChecked(SynthPlugin& plugin, uint32_t frames) {
  const std::unique_ptr<float[]> out(new float[frames > 0 ? frames : 1]);
  plugin.Connect(kPortOutput, out.get());
  plugin.Run(frames);
  // Disconnects before out is freed on return, so the plug-in is not left with a dangling address.
  plugin.Connect(kPortOutput, nullptr);
  for (uint32_t i = 0; i < frames; ++i) {
    if (!std::isfinite(out[i])) FuzzFail("a sample that is not finite");
  }
}
