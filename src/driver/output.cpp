#include "driver/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarvo {

namespace {
int first_error = 0;

// Where standard output is not a terminal it is written in whole lines
// only: its buffer goes out at a line end once it holds written_at bytes,
// long before it is full (every print is a line or a part of one, far
// shorter than the room left), so stdio never cuts a line where its buffer
// ends. A process killed at any moment then leaves whole lines, and a log
// appended to holds no cut line that reads as a valid one with another step
// number. On a terminal stdio writes every line as it ends.
constexpr std::size_t buffer_bytes = 8192;
constexpr std::size_t written_at = 4096;
char buffer[buffer_bytes];
bool in_whole_lines = false;
std::size_t pending = 0;  // bytes printed since the last flush

void note_failure() {
  if (first_error == 0) first_error = errno != 0 ? errno : EIO;
}
}  // namespace

void set_up_output() {
  if (isatty(STDOUT_FILENO)) return;
  std::fflush(stdout);
  in_whole_lines = std::setvbuf(stdout, buffer, _IOFBF, buffer_bytes) == 0;
  pending = 0;
}

void print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vprintf(format, arguments);
  va_end(arguments);
  if (written < 0) {
    note_failure();
    return;
  }
  if (!in_whole_lines) return;
  pending += static_cast<std::size_t>(written);
  const std::size_t length = std::strlen(format);
  if (pending >= written_at && length > 0 && format[length - 1] == '\n') flush_output();
}

int flush_output() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_failure();
  pending = 0;
  return first_error;
}

void report_output_failure(int error) {
  std::fprintf(stderr, "tarvo: cannot write to standard output: %s\n", std::strerror(error));
}

}  // namespace tarvo
