/*
 * Judges one finished Render call or value text from its contents alone, and keeps nothing between
 * calls except the fault record the caller passes in.
 */
#include "hostkit/render_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/machine_contract.h"

bool CheckRender(const float* out, int count, bool result, const RenderChecks& checks, RenderFault& fault) {
  const char* what = nullptr;
  long at = 0;
  // For count 100 the blocks start at 0, 32, 64 and 96, so lastBlock is 96 and lastSamples 68:
  // samples 96 to 99 face kSilenceLevel, 68 to 95 kSilenceCutLevel.
  const int lastBlock = count > 0 ? (count - 1) / kSilenceTail * kSilenceTail : 0;
  const int lastSamples = count - std::min(count, kSilenceTail);
  for (int i = 0; i < count && what == nullptr; ++i) {
    const float x = out[i];
    at = i;
    // NaN compares false with every limit, so the tests below would let it pass.
    if (!std::isfinite(x)) {
      what = "not finite";
    } else if (checks.bound > 0.0 && std::fabs(static_cast<double>(x)) > checks.bound) {
      what = "beyond the output bound";
    } else if (checks.noSubnormals && std::fpclassify(x) == FP_SUBNORMAL) {
      what = "subnormal";
    } else if (!result && i >= lastBlock && std::fabs(x) > kSilenceLevel) {
      what = "sound in a block reported silent";
    } else if (!result && i >= lastSamples && std::fabs(x) > kSilenceCutLevel) {
      what = "sound in the last 32 samples of a Render reporting silence";
    }
  }
  if (what == nullptr) {
    return true;
  }
  if (fault.what == nullptr) {
    fault.what = what;
    fault.sample = at;
    fault.value = out[at];
    fault.count = count;
    fault.result = result;
  }
  return false;
}

bool CheckValueText(const char* text) {
  return text == nullptr || std::memchr(text, '\0', kValueTextSize) != nullptr;
}
