// Atoms a host damaged or lies about: sizes that run past the atom that holds them, bodies too
// short for their type. The plug-in leaves out what does not fit and plays on as if it had not
// been sent; every read stays inside the host's buffer (the sanitizer build checks that).
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/lv2_host.h"

namespace {

constexpr uint32_t kBlock = 256;
constexpr int kKeyA = 69;

// Atoms written word by word with the sizes given, true or not.
class AtomWriter {
 public:
  AtomWriter& Word(uint32_t w) { return Raw(&w, sizeof w); }
  AtomWriter& Frames(int64_t f) { return Raw(&f, sizeof f); }
  AtomWriter& Text(const std::string& s) {
    Raw(s.c_str(), static_cast<uint32_t>(s.size() + 1));
    while (bytes_.size() % 8 != 0) bytes_.push_back(0);
    return *this;
  }
  AtomWriter& Raw(const void* data, uint32_t size) {
    const auto* b = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), b, b + size);
    return *this;
  }
  // The sequence of the events written: its header, its body's unit and padding, the events.
  std::vector<uint8_t> Sequence(LV2_URID sequenceType) const {
    AtomWriter s;
    s.Word(static_cast<uint32_t>(8 + bytes_.size())).Word(sequenceType).Word(0).Word(0);
    s.bytes_.insert(s.bytes_.end(), bytes_.begin(), bytes_.end());
    return s.bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
};

struct Uris {
  explicit Uris(Lv2Host& h)
      : sequence(h.Urid(LV2_ATOM__Sequence)),
        object(h.Urid(LV2_ATOM__Object)),
        floatType(h.Urid(LV2_ATOM__Float)),
        path(h.Urid(LV2_ATOM__Path)),
        urid(h.Urid(LV2_ATOM__URID)),
        midi(h.Urid(LV2_MIDI__MidiEvent)),
        position(h.Urid(LV2_TIME__Position)),
        speed(h.Urid(LV2_TIME__speed)),
        patchSet(h.Urid(LV2_PATCH__Set)),
        property(h.Urid(LV2_PATCH__property)),
        value(h.Urid(LV2_PATCH__value)),
        scala(h.Urid("urn:zt:morvenda2#scala")) {}
  LV2_URID sequence, object, floatType, path, urid, midi, position, speed, patchSet, property, value, scala;
};

// The events every case begins with: a note that must sound whatever follows it.
void WriteNoteOn(AtomWriter& w, const Uris& u) {
  const uint8_t on[] = {0x90, kKeyA, 100};
  w.Frames(0).Word(3).Word(u.midi).Raw(on, 3).Raw("\0\0\0\0\0", 5);
}

struct BadAtom {
  const char* what;
  void (*write)(AtomWriter& w, const Uris& u);  // after the note, at the sequence's end
};

const BadAtom kBadAtoms[] = {
    {"patch:Set whose atom:Path claims 4095 bytes",
     [](AtomWriter& w, const Uris& u) {
       w.Frames(0).Word(8 + 24 + 16 + 8).Word(u.object).Word(0).Word(u.patchSet);
       w.Word(u.property).Word(0).Word(4).Word(u.urid).Word(u.scala).Word(0);
       w.Word(u.value).Word(0).Word(4095).Word(u.path).Text("/tmp");
     }},
    {"time:speed with a body of size 0",
     [](AtomWriter& w, const Uris& u) {
       w.Frames(0).Word(8 + 16).Word(u.object).Word(0).Word(u.position);
       w.Word(u.speed).Word(0).Word(0).Word(u.floatType);
     }},
    {"atom:Object event shorter than an object body",
     [](AtomWriter& w, const Uris& u) { w.Frames(0).Word(0).Word(u.object); }},
    {"atom:Object event of 4 bytes",
     [](AtomWriter& w, const Uris& u) { w.Frames(0).Word(4).Word(u.object).Word(0); }},
    {"MIDI event whose size runs past the sequence",
     [](AtomWriter& w, const Uris& u) {
       const uint8_t sysex[] = {0xF0, 0x7F, 0x7F, 0x08, 0x09, 0x03, 0x7F, 0x7F};
       w.Frames(0).Word(1000).Word(u.midi).Raw(sysex, 8);
     }},
    {"event cut off after its time", [](AtomWriter& w, const Uris&) { w.Frames(0); }},
    {"object whose property's value runs past it",
     [](AtomWriter& w, const Uris& u) {
       w.Frames(0).Word(8 + 16).Word(u.object).Word(0).Word(u.position);
       w.Word(u.speed).Word(0).Word(4).Word(u.floatType);
       w.Frames(0).Word(4).Word(u.floatType).Word(0).Word(0);  // the next event holds the float's body
     }},
};

// Plays a note, then one block of the given sequence, then a second of silence; returns what the
// second block and the silence sounded.
std::vector<float> PlayAround(Lv2Host& host, const std::vector<uint8_t>& sequence) {
  host.Render({Transport(0, 1.0f)}, kBlock, kBlock);
  std::vector<float> out(kBlock);
  host.RunAtoms(sequence, kBlock, out.data());
  const std::vector<float> after = host.Render({}, 48000, kBlock);
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

TEST(Lv2Atoms, WhatDoesNotFitItsAtomIsLeftOut) {
  for (const BadAtom& bad : kBadAtoms) {
    SCOPED_TRACE(bad.what);
    Lv2Host plain, damaged;
    const Uris u(plain);
    AtomWriter note;
    WriteNoteOn(note, u);
    AtomWriter withBad = note;
    bad.write(withBad, u);
    const std::vector<float> expected = PlayAround(plain, note.Sequence(u.sequence));
    const std::vector<float> heard = PlayAround(damaged, withBad.Sequence(u.sequence));
    ASSERT_GT(Rms(expected, 0, expected.size()), 1e-3);
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(damaged.WorkDone(), 0u);
  }
}

}  // namespace
