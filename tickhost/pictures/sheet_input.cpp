/*
 * Tests size, dB range and frequencies in that order and returns the first failure as text without
 * the input's name, which the plot command puts in front.
 */
#include "tickhost/pictures/sheet_input.h"

#include <cmath>

#include "tickhost/number_text.h"

std::string CheckSheetOptions(const SheetOptions& options, int32_t sampleRate) {
  const double nyquist = sampleRate / 2.0;
  // With maxHz at 0 and a rate of 8000 Hz the top is 4000 Hz, so a minHz of 5000 is refused below.
  const double maxHz = options.maxHz > 0.0 ? options.maxHz : nyquist;
  if (options.width < kMinSheetWidth || options.width > kMaxSheetSide || options.height < kMinSheetHeight ||
      options.height > kMaxSheetSide) {
    return "the picture must be " + std::to_string(kMinSheetWidth) + " to " + std::to_string(kMaxSheetSide) +
           " pixels wide and " + std::to_string(kMinSheetHeight) + " to " + std::to_string(kMaxSheetSide) +
           " high";
  }
  // NaN passes both range comparisons, hence the finiteness test.
  if (!std::isfinite(options.dbRange) || options.dbRange < kMinDbRange || options.dbRange > kMaxDbRange) {
    return Format("the dB range must be %.0f to ", kMinDbRange) + Format("%.0f dB", kMaxDbRange);
  }
  if (!std::isfinite(options.minHz) || !std::isfinite(maxHz) || options.minHz < kMinSheetHz || maxHz > nyquist ||
      options.minHz >= maxHz) {
    return Format("the frequency range must lie within %.0f Hz and ", kMinSheetHz) +
           Format("the Nyquist frequency, %g Hz, lowest first", nyquist);
  }
  return "";
}
