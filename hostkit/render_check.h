// The properties every Render call and value text of a machine must keep, whatever the host does:
// finite samples within a bound, no subnormals, silence reported only when the call is quiet, value
// texts terminated within the host's buffer. Checking allocates nothing, so it can run inside a
// counted region of the audio path.
#pragma once

#include "host/machine_interface.h"

// What went wrong in a render, kept in fixed storage so that checking allocates nothing.
struct RenderFault {
  const char* what = nullptr;  // null while every block kept its properties
  long sample = 0;             // index within the offending call
  float value = 0.0f;
  int count = 0;  // the call's sample count
  bool result = false;
};

struct RenderChecks {
  double bound = 0.0;  // 0: no magnitude bound
  bool noSubnormals = true;
};

// Checks one Render call: every sample finite, within the bound, not subnormal. A false result
// (silence) needs the call's last 32 samples quiet: its last block, as a machine cuts a call into
// blocks of 32 from its start, within ±0.00001, and the samples before that block within what the
// voices' silence tests can leave in the filters (kSilenceCutLevel). True when all hold; otherwise
// fills fault (if not yet filled).
bool CheckRender(const float* out, int count, bool result, const RenderChecks& checks, RenderFault& fault);

// Checks one value text: null, or terminated within the 20-byte buffer hosts give it.
bool CheckValueText(const char* text);
