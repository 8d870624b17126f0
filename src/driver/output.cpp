/*
 * Keeps the first standard output error in first_error, where later failures cannot replace it and
 * repeated flushes still return it.
 */
#include "driver/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarvo {

namespace {
int first_error = 0;

void note_failure() {
  if (first_error == 0) first_error = errno != 0 ? errno : EIO;
}
}  // namespace

void print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vprintf(format, arguments);
  va_end(arguments);
  if (written < 0) note_failure();
}

int flush_output() {
  // The stream's error flag stays set, so an earlier failure counts even when this flush succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_failure();
  return first_error;
}

void report_output_failure(int error) {
  std::fprintf(stderr, "tarvo: cannot write to standard output: %s\n", std::strerror(error));
}

}  // namespace tarvo
