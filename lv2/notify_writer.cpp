/*
 * Appends a meter report or the tuning names as one event to the sequence open on the forge.
 * WriteMeter and WriteNames supply only the properties, as a lambda whose && chain stops at the
 * first write that fails; WriteEvent adds the time stamp and object around them and undoes a
 * partial event. The caller must have begun the sequence, with no other frame open inside it.
 */
#include "lv2/notify_writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Writes one event, its properties by body(); one that does not fit is taken back whole: the forge's offset
// and the sequence's size as they were, the object's frame popped.
template <typename Body>
bool WriteEvent(LV2_Atom_Forge* forge, LV2_URID type, Body body) {
  LV2_Atom_Forge_Frame* const sequenceFrame = forge->stack;
  if (sequenceFrame == nullptr || sequenceFrame->ref == 0) {
    return false;
  }
  LV2_Atom* sequence = lv2_atom_forge_deref(forge, sequenceFrame->ref);
  const uint32_t offset = forge->offset;
  // The forge adds each write to the size of every open frame, so resetting the offset alone would
  // leave the sequence claiming bytes it lacks.
  const uint32_t size = sequence->size;
  LV2_Atom_Forge_Frame object{};
  const bool written =
      lv2_atom_forge_frame_time(forge, 0) != 0 && lv2_atom_forge_object(forge, &object, 0, type) != 0 && body();
  // Popped on failure too, as the forge's stack would otherwise keep pointing at this local frame
  // after the return.
  if (object.ref != 0) {
    lv2_atom_forge_pop(forge, &object);
  }
  if (!written) {
    forge->offset = offset;
    sequence->size = size;
  }
  return written;
}

}  // namespace

bool WriteMeter(LV2_Atom_Forge* forge, const NotifyUris& uris, const MeterReport& report) {
  return WriteEvent(forge, uris.meter, [&] {
    // Widened from int8_t to match the vector's atom:Int elements; -1 stays -1.
    int32_t keys[kReportedVoices];
    std::copy(std::begin(report.keys), std::end(report.keys), keys);
    return lv2_atom_forge_key(forge, uris.peak) != 0 && lv2_atom_forge_float(forge, report.peak) != 0 &&
           lv2_atom_forge_key(forge, uris.keys) != 0 &&
           lv2_atom_forge_vector(forge, sizeof(int32_t), uris.atomInt, kReportedVoices, keys) != 0 &&
           lv2_atom_forge_key(forge, uris.held) != 0 && lv2_atom_forge_int(forge, report.held) != 0;
  });
}

bool WriteNames(LV2_Atom_Forge* forge, const NotifyUris& uris, const TuningNames& names) {
  return WriteEvent(forge, uris.tuningFiles, [&] {
    return lv2_atom_forge_key(forge, uris.scalaName) != 0 &&
           lv2_atom_forge_string(forge, names.scale, static_cast<uint32_t>(std::strlen(names.scale))) != 0 &&
           lv2_atom_forge_key(forge, uris.keyboardName) != 0 &&
           lv2_atom_forge_string(forge, names.keyboard, static_cast<uint32_t>(std::strlen(names.keyboard))) != 0;
  });
}
