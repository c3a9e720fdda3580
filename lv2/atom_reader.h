// Reads the atoms a host hands the plug-in without trusting the sizes inside them: an atom counts
// only when it lies wholly within the atom that contains it (an event within its sequence, a
// property's value within its object, a body within its atom), and what does not fit is left out
// without a word. Only the sequence's own size is taken as the host gives it.
// [audio thread] no allocation, no lock, no I/O.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>

// The events of a sequence in order, up to the first one that runs past the sequence's end.
class EventReader {
 public:
  // A sequence atom whose body holds atom.size bytes; anything else yields no event.
  EventReader(const LV2_Atom_Sequence* sequence, LV2_URID sequenceType);
  // The next event whose header and body fit; false at the end.
  bool Next(const LV2_Atom_Event** event);

 private:
  const uint8_t* body_ = nullptr;  // the sequence's body, from its unit and padding on
  uint32_t size_ = 0;
  uint32_t at_ = 0;  // the next event's offset in the body
};

// The object body of an atom whose own body is long enough for one, or null.
const LV2_Atom_Object_Body* ObjectBodyOf(const LV2_Atom* atom);
// The value of the object's first property with this key, if the property and its value lie within
// the object; null otherwise, or when a property before it does not fit.
const LV2_Atom* PropertyValue(const LV2_Atom* object, LV2_URID key);
// A number atom's value: an atom:Float or atom:Double (their URIDs given) whose body holds one.
bool ReadNumber(const LV2_Atom* atom, LV2_URID floatType, LV2_URID doubleType, double* value);
