/*
 * Steps through two packed layouts, a sequence's events and an object's properties, by offset into
 * the body that holds them. Both walks have AtomWithin check an item's atom before using it, then
 * advance by the fixed header plus the padded body size. EventReader keeps its offset between
 * calls, while PropertyValue searches from the first property each time. ObjectBodyOf and
 * ReadNumber look only at the atom's own size, so their caller must already know that the atom
 * lies within its container.
 */
#include "lv2/atom_reader.h"

namespace {

// The atom at offset `at` of a region of `size` bytes, when its header and its body fit there.
const LV2_Atom* AtomWithin(const uint8_t* region, uint32_t size, uint32_t at) {
  // The order matters: with `at` past `size` the unsigned subtraction would wrap to a huge number
  // and pass the second test.
  if (at > size || size - at < sizeof(LV2_Atom)) {
    return nullptr;
  }
  const auto* atom = reinterpret_cast<const LV2_Atom*>(region + at);
  return atom->size <= size - at - sizeof(LV2_Atom) ? atom : nullptr;
}

// Atoms follow each other at 64-bit boundaries; 64 bits wide, so that a lying size cannot wrap.
uint64_t Padded(uint32_t size) { return (static_cast<uint64_t>(size) + 7u) & ~uint64_t{7}; }

}  // namespace

EventReader::EventReader(const LV2_Atom_Sequence* sequence, LV2_URID sequenceType) {
  if (sequence == nullptr || sequence->atom.type != sequenceType ||
      sequence->atom.size < sizeof(LV2_Atom_Sequence_Body)) {
    return;
  }
  body_ = reinterpret_cast<const uint8_t*>(&sequence->body);
  size_ = sequence->atom.size;
  at_ = sizeof(LV2_Atom_Sequence_Body);
}

bool EventReader::Next(const LV2_Atom_Event** event) {
  constexpr uint32_t kTime = sizeof(LV2_Atom_Event) - sizeof(LV2_Atom);  // the event's frames or beats
  if (body_ == nullptr || at_ > size_ || size_ - at_ < kTime) {
    return false;
  }
  const LV2_Atom* body = AtomWithin(body_, size_, at_ + kTime);
  if (body == nullptr) {
    at_ = size_;  // the rest of the sequence is left out
    return false;
  }
  *event = reinterpret_cast<const LV2_Atom_Event*>(body_ + at_);
  // A 3-byte MIDI body in an event at offset 8 gives 8 + 16 + 8 = 32. The last event may lack its
  // padding, so an offset past the end becomes size_, and the following call returns false.
  const uint64_t next = at_ + sizeof(LV2_Atom_Event) + Padded(body->size);
  at_ = next < size_ ? static_cast<uint32_t>(next) : size_;
  return true;
}

const LV2_Atom_Object_Body* ObjectBodyOf(const LV2_Atom* atom) {
  return atom->size >= sizeof(LV2_Atom_Object_Body)
             ? static_cast<const LV2_Atom_Object_Body*>(LV2_ATOM_BODY_CONST(atom))
             : nullptr;
}

const LV2_Atom* PropertyValue(const LV2_Atom* object, LV2_URID key) {
  if (ObjectBodyOf(object) == nullptr) {
    return nullptr;
  }
  const auto* body = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(object));
  const uint32_t size = object->size;
  constexpr uint32_t kKeys = sizeof(LV2_Atom_Property_Body) - sizeof(LV2_Atom);  // key and context
  for (uint64_t at = sizeof(LV2_Atom_Object_Body); at + kKeys <= size;) {
    // The loop condition keeps at + kKeys within the 32-bit size, so the cast loses nothing.
    const LV2_Atom* value = AtomWithin(body, size, static_cast<uint32_t>(at + kKeys));
    if (value == nullptr) {
      return nullptr;
    }
    if (reinterpret_cast<const LV2_Atom_Property_Body*>(body + at)->key == key) {
      return value;
    }
    at += sizeof(LV2_Atom_Property_Body) + Padded(value->size);
  }
  return nullptr;
}

bool ReadNumber(const LV2_Atom* atom, LV2_URID floatType, LV2_URID doubleType, double* value) {
  if (atom->type == floatType && atom->size >= sizeof(float)) {
    *value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    return true;
  }
  if (atom->type == doubleType && atom->size >= sizeof(double)) {
    *value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    return true;
  }
  return false;
}
