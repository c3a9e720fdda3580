// Writes the plug-in's reports to its window (lv2/notify_message.h) with the atom forge. Apart
// from the messages' definition because the forge's header cannot follow Xlib's, which the
// window includes.
#pragma once

#include <lv2/atom/forge.h>

#include "lv2/notify_message.h"

// [audio thread] one event at frame 0 of the sequence the forge is writing; no allocation, no lock.
// Where it does not fit, nothing of it is written and the sequence stays as it was: false.
bool WriteMeter(LV2_Atom_Forge* forge, const NotifyUris& uris, const MeterReport& report);
bool WriteNames(LV2_Atom_Forge* forge, const NotifyUris& uris, const TuningNames& names);
