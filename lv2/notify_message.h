// What the plug-in tells its window through the notify port, written by run() (lv2/notify_writer.h)
// and read by the UI: one definition of the messages' URIs and contents for both sides.
// - A meter report (urn:zt:morvenda2#Meter), at most kReportsPerSecond times a second of audio:
//   the output's peak since the last report (linear, 1.0 full scale, after the gain), and the key
//   each of the 16 voices plays (-1: free) with the voices whose key is still held (bit v: voice v;
//   the others ring in their release).
// - The tuning files' names (urn:zt:morvenda2#TuningFiles): the scale's and the keyboard map's,
//   empty where the tuning in effect comes from no file; sent when they change and in answer to a
//   patch:Get on the event input, which the window sends when it opens.
// The names are the session's text of the file names (lv2/tuning_record.h: well-formed UTF-8),
// cut to kNameBytes - 1 bytes at a character's start.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <string_view>

#include "hostkit/note_player.h"

constexpr const char* kMeterUri = "urn:zt:morvenda2#Meter";
constexpr const char* kMeterPeakUri = "urn:zt:morvenda2#peak";
constexpr const char* kMeterKeysUri = "urn:zt:morvenda2#voiceKeys";
constexpr const char* kMeterHeldUri = "urn:zt:morvenda2#heldVoices";
constexpr const char* kTuningFilesUri = "urn:zt:morvenda2#TuningFiles";
// The names' properties are the state's keys for the same names, kStateScalaNameUri and
// kStateKeyboardNameUri (lv2/synth_plugin.h).

constexpr int kReportsPerSecond = 30;
constexpr int kReportedVoices = kVoiceSlots;
constexpr uint32_t kNameBytes = 128;  // a name's bytes with its terminating zero

struct NotifyUris {
  LV2_URID atomInt, atomFloat, atomString, atomVector, atomObject, atomBlank, patchGet;
  LV2_URID meter, peak, keys, held, tuningFiles, scalaName, keyboardName;
};
// [instantiation, UI set-up] the map may allocate.
NotifyUris MapNotifyUris(const LV2_URID_Map* map);

struct MeterReport {
  float peak = 0.0f;
  int8_t keys[kReportedVoices];  // 0..127, or -1
  uint16_t held = 0;
  MeterReport() {
    for (int8_t& k : keys) k = -1;
  }
};

struct TuningNames {
  char scale[kNameBytes] = {};
  char keyboard[kNameBytes] = {};
};
bool operator==(const TuningNames& a, const TuningNames& b);
// A name into its field: up to kNameBytes - 1 bytes, cut before a UTF-8 continuation byte.
void SetName(char (&field)[kNameBytes], std::string_view text);

// [UI thread] what a message of size bytes says (an atom, as the host passes it to port_event).
// Anything malformed is no message; values out of range are left out (a key not 0..127 is free,
// a peak that is not a finite number at least 0 is 0), and a name ends at its first zero or at
// its atom's end, cut to kNameBytes - 1 bytes.
enum class NotifyKind { kNone, kMeter, kNames };
NotifyKind ReadNotify(const void* message, uint32_t size, const NotifyUris& uris, MeterReport* meter,
                      TuningNames* names);
