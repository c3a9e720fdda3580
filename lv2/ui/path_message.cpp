#include "lv2/ui/path_message.h"

#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>

#include <cstring>

uint32_t ForgePathSet(uint8_t* buffer, uint32_t capacity, const LV2_URID_Map* map, const char* parameterUri,
                      const char* path) {
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, const_cast<LV2_URID_Map*>(map));
  lv2_atom_forge_set_buffer(&forge, buffer, capacity);
  LV2_Atom_Forge_Frame object;
  const auto map_uri = [map](const char* uri) { return map->map(map->handle, uri); };
  // A forge call that does not fit returns 0; the path is the last and largest, so it fits only
  // when all before it did.
  if (lv2_atom_forge_object(&forge, &object, 0, map_uri(LV2_PATCH__Set)) == 0) return 0;
  lv2_atom_forge_key(&forge, map_uri(LV2_PATCH__property));
  lv2_atom_forge_urid(&forge, map_uri(parameterUri));
  lv2_atom_forge_key(&forge, map_uri(LV2_PATCH__value));
  if (lv2_atom_forge_path(&forge, path, static_cast<uint32_t>(std::strlen(path))) == 0) return 0;
  lv2_atom_forge_pop(&forge, &object);
  const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
  return static_cast<uint32_t>(sizeof(LV2_Atom)) + atom->size;
}
