#include "hostkit/printable_text.h"

#include <cstddef>

namespace {

// The length of the UTF-8 sequence of a printable character at the start of text, or 0 where the
// bytes are no such character: a C0 control, DEL, a C1 control (U+0080 to U+009F), or a byte
// outside well-formed UTF-8 (overlong forms, surrogates and code points beyond U+10FFFF included).
size_t PrintableLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7f ? 1 : 0;
  // The second byte's range follows from the lead; the further ones are all 80 to BF.
  struct Form {
    unsigned char firstLead, lastLead, secondMin, secondMax;
    size_t length;
  };
  static constexpr Form kForms[] = {
      {0xc2, 0xc2, 0xa0, 0xbf, 2},  // U+00A0 to U+00BF; C2 80 to C2 9F are the C1 controls
      {0xc3, 0xdf, 0x80, 0xbf, 2}, {0xe0, 0xe0, 0xa0, 0xbf, 3},
      {0xe1, 0xec, 0x80, 0xbf, 3}, {0xed, 0xed, 0x80, 0x9f, 3},  // no surrogates
      {0xee, 0xef, 0x80, 0xbf, 3}, {0xf0, 0xf0, 0x90, 0xbf, 4},
      {0xf1, 0xf3, 0x80, 0xbf, 4}, {0xf4, 0xf4, 0x80, 0x8f, 4},  // up to U+10FFFF
  };
  for (const Form& form : kForms) {
    if (lead < form.firstLead || lead > form.lastLead) continue;
    if (text.size() < form.length || byte(1) < form.secondMin || byte(1) > form.secondMax) return 0;
    for (size_t i = 2; i < form.length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    }
    return form.length;
  }
  return 0;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string printable;
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = PrintableLength(text.substr(i));
    if (length > 0) {
      printable.append(text.substr(i, length));
      i += length;
    } else {
      const auto byte = static_cast<unsigned char>(text[i++]);
      printable += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xf]};
    }
  }
  return printable;
}
