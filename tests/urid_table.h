// A test host's URID map and unmap: every URI numbered from 1 in the order it was first asked for,
// in one table for the whole process, as a host's map is shared by all its plug-ins.
#pragma once

#include <lv2/urid/urid.h>

#include <string>
#include <vector>

inline std::vector<std::string>& UriTable() {
  static std::vector<std::string> uris;
  return uris;
}

inline LV2_URID MapUri(LV2_URID_Map_Handle, const char* uri) {
  auto& uris = UriTable();
  for (size_t i = 0; i < uris.size(); ++i) {
    if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
  }
  uris.emplace_back(uri);
  return static_cast<LV2_URID>(uris.size());
}

inline const char* UnmapUri(LV2_URID_Unmap_Handle, LV2_URID urid) {
  auto& uris = UriTable();
  return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}
