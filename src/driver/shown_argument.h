// Arguments echoed in messages: the user's text, kept short and harmless.
#pragma once

#include <string>

namespace tarvo {

// At most the first 40 bytes of `text`, quoted; every byte outside printable
// ASCII, and the backslash, as \xNN, so that no escape sequence reaches the
// terminal. A longer text is marked with "..." after the closing quote.
std::string shown_argument(const char* text);

}  // namespace tarvo
