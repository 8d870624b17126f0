/*
 * Copies or escapes one byte at a time; the byte at which the loop stops tells whether the text
 * was cut.
 */
#include "driver/shown_argument.h"

#include <cstdio>

namespace tarvo {

namespace {
constexpr int shown_bytes = 40;
}

std::string shown_argument(const char* text) {
  std::string shown = "'";
  int count = 0;
  for (; text[count] != '\0' && count < shown_bytes; ++count) {
    // Unsigned, so that a byte such as 0xc3 prints as two hex digits and is not sign-extended.
    const unsigned char ch = static_cast<unsigned char>(text[count]);
    if (ch >= 0x20 && ch < 0x7f && ch != '\\') {
      shown += static_cast<char>(ch);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", ch);
      shown += escaped;
    }
  }
  shown += '\'';
  if (text[count] != '\0') shown += "...";
  return shown;
}

}  // namespace tarvo
