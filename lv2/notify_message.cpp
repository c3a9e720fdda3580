/*
 * Turns an atom from the notify port into a plain struct for the window, and supplies the URI
 * mapping and name comparison that the plug-in's side uses too. ReadNotify checks the outer atom
 * and its object type, then passes it to ReadMeter or ReadName, which look up each property and
 * check its type before reading it. A missing or mistyped property does not reject the message;
 * its field gets the default. Types and keys are compared as mapped numbers, so NotifyUris must
 * come from the map that the message was written with.
 */
#include "lv2/notify_message.h"

#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "lv2/atom_reader.h"
#include "lv2/synth_plugin.h"

NotifyUris MapNotifyUris(const LV2_URID_Map* map) {
  const auto urid = [map](const char* uri) { return map->map(map->handle, uri); };
  NotifyUris u{};
  u.atomInt = urid(LV2_ATOM__Int);
  u.atomFloat = urid(LV2_ATOM__Float);
  u.atomString = urid(LV2_ATOM__String);
  u.atomVector = urid(LV2_ATOM__Vector);
  u.atomObject = urid(LV2_ATOM__Object);
  u.atomBlank = urid(LV2_ATOM__Blank);
  u.patchGet = urid(LV2_PATCH__Get);
  u.meter = urid(kMeterUri);
  u.peak = urid(kMeterPeakUri);
  u.keys = urid(kMeterKeysUri);
  u.held = urid(kMeterHeldUri);
  u.tuningFiles = urid(kTuningFilesUri);
  u.scalaName = urid(kStateScalaNameUri);
  u.keyboardName = urid(kStateKeyboardNameUri);
  return u;
}

bool operator==(const TuningNames& a, const TuningNames& b) {
  return std::strcmp(a.scale, b.scale) == 0 && std::strcmp(a.keyboard, b.keyboard) == 0;
}

void SetName(char (&field)[kNameBytes], std::string_view text) {
  // Without a zero, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  // One byte stays free for the terminator. If a two-byte character of a longer text lies at bytes
  // 126 and 127, the length starts at 127, finds a continuation byte there and drops to 126.
  size_t length = std::min(text.size(), size_t{kNameBytes - 1});
  // A cut within a character backs off to its first byte (continuation bytes are 10xxxxxx).
  while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80) {
    --length;
  }
  std::copy_n(text.data(), length, field);  // text may be empty, its data null
  // Terminates the name and clears what a longer earlier name left behind.
  std::memset(field + length, 0, kNameBytes - length);
}

namespace {

void ReadMeter(const LV2_Atom* object, const NotifyUris& uris, MeterReport* meter) {
  *meter = MeterReport{};
  if (const LV2_Atom* peak = PropertyValue(object, uris.peak);
      peak != nullptr && peak->type == uris.atomFloat && peak->size >= sizeof(float)) {
    const float v = reinterpret_cast<const LV2_Atom_Float*>(peak)->body;
    meter->peak = std::isfinite(v) && v > 0.0f ? v : 0.0f;
  }
  if (const LV2_Atom* keys = PropertyValue(object, uris.keys);
      keys != nullptr && keys->type == uris.atomVector && keys->size >= sizeof(LV2_Atom_Vector_Body)) {
    const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(keys);
    if (vector->body.child_type == uris.atomInt && vector->body.child_size == sizeof(int32_t)) {
      // The size counts the 8-byte vector header too: (72 - 8) / 4 = 16 keys. The division drops
      // an incomplete last element, and voices beyond the count stay at -1.
      const uint32_t count = (keys->size - sizeof(LV2_Atom_Vector_Body)) / sizeof(int32_t);
      const auto* elements = reinterpret_cast<const uint8_t*>(vector + 1);
      for (uint32_t v = 0; v < std::min<uint32_t>(count, kReportedVoices); ++v) {
        int32_t key = 0;
        std::memcpy(&key, elements + v * sizeof key, sizeof key);
        // The range is checked before narrowing, as 300 cut to 8 bits would pass for key 44.
        meter->keys[v] = static_cast<int8_t>(key >= 0 && key <= 127 ? key : -1);
      }
    }
  }
  if (const LV2_Atom* held = PropertyValue(object, uris.held);
      held != nullptr && held->type == uris.atomInt && held->size >= sizeof(int32_t)) {
    meter->held = static_cast<uint16_t>(reinterpret_cast<const LV2_Atom_Int*>(held)->body & 0xffff);
  }
}

void ReadName(const LV2_Atom* object, LV2_URID key, const NotifyUris& uris, char (&field)[kNameBytes]) {
  const LV2_Atom* value = PropertyValue(object, key);
  if (value == nullptr || value->type != uris.atomString) {
    // Emptied rather than left alone, so that a name from an earlier message does not linger.
    SetName(field, {});
    return;
  }
  SetName(field, std::string_view(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)), value->size));
}

}  // namespace

NotifyKind ReadNotify(const void* message, uint32_t size, const NotifyUris& uris, MeterReport* meter,
                      TuningNames* names) {
  if (message == nullptr || size < sizeof(LV2_Atom)) {
    return NotifyKind::kNone;
  }
  const auto* atom = static_cast<const LV2_Atom*>(message);
  // The subtraction cannot wrap, as the test above ensures room for a header. Bytes after the atom
  // are tolerated.
  if (atom->size > size - sizeof(LV2_Atom) || (atom->type != uris.atomObject && atom->type != uris.atomBlank)) {
    return NotifyKind::kNone;
  }
  const LV2_Atom_Object_Body* body = ObjectBodyOf(atom);
  if (body == nullptr) {
    return NotifyKind::kNone;
  }
  if (body->otype == uris.meter) {
    ReadMeter(atom, uris, meter);
    return NotifyKind::kMeter;
  }
  if (body->otype == uris.tuningFiles) {
    ReadName(atom, uris.scalaName, uris, names->scale);
    ReadName(atom, uris.keyboardName, uris, names->keyboard);
    return NotifyKind::kNames;
  }
  return NotifyKind::kNone;
}
