// How the command ends: its exit statuses, and the internal checks whose
// failure ends the run.
#pragma once

namespace tarvo {

constexpr int out_of_memory_status = 1;
constexpr int bad_input_status = 2;
constexpr int assertion_status = 20;

// Writes the failed condition, the file and the line to the error stream and
// ends the process with assertion_status.
[[noreturn]] void assertion_failed(const char* condition, const char* file, int line);

}  // namespace tarvo

// The condition's text is given explicitly so the message is the same
// whatever the formatting of the source.
#define TARVO_ASSERT(condition, text) \
  ((condition) ? (void)0 : ::tarvo::assertion_failed(text, __FILE__, __LINE__))
