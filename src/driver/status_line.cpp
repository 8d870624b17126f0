/*
 * Formats progress and decides when and how to write it to the error stream. choose_status_line
 * fixes the kind and interval, start_status_line sets the time and step that the average counts
 * from, and update_status_line may then be called often, as it returns at once until a line is
 * due. The shown flag links a redrawn line to clear_status_line, which does nothing when no such
 * line is up.
 */
#include "driver/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace tarvo {

namespace {

constexpr double redraw_interval = 1.0;

std::string formatted(const char* format, double a, double b = 0.0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string per_step(double seconds) {
  if (seconds < 1e-3) return formatted("%.1f us", seconds * 1e6);
  if (seconds < 1.0) return formatted("%.3f ms", seconds * 1e3);
  return formatted("%.2f s", seconds);
}

std::string duration(double seconds) {
  // Rounding comes before the choice of units, so 59.6 seconds become "1 min 0 s" and not "60 s".
  const long long whole = static_cast<long long>(seconds + 0.5);
  char text[64];
  if (whole >= 86400) {
    std::snprintf(text, sizeof text, "%lld d %lld h", whole / 86400, whole % 86400 / 3600);
  } else if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld h %lld min", whole / 3600, whole % 3600 / 60);
  } else if (whole >= 60) {
    std::snprintf(text, sizeof text, "%lld min %lld s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld s", whole);
  }
  return text;
}

// Columns of the terminal on the error stream, so that a redrawn line never
// wraps (a wrapped line is not redrawn in place).
std::size_t terminal_columns() {
  winsize size{};
  // One column is left free; a width of 0 or 1 falls back to 79.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

}  // namespace

std::string status_text(std::int64_t step, std::int64_t steps, double seconds_per_step,
                        double largest_error) {
  char text[160];
  // With no steps to do, the test counts as complete and a division by zero is avoided.
  const double percent =
      steps > 0 ? 100.0 * static_cast<double>(step) / static_cast<double>(steps) : 100.0;
  std::snprintf(text, sizeof text, "step %lld/%lld (%.2f%%), %s/step, %s left, maxerr %f",
                static_cast<long long>(step), static_cast<long long>(steps), percent,
                per_step(seconds_per_step).c_str(),
                duration(seconds_per_step * static_cast<double>(steps - step)).c_str(),
                largest_error);
  return text;
}

status_line choose_status_line(std::int32_t progress_every, bool quiet) {
  status_line line;
  // An explicit interval takes precedence over the redrawn line, even in quiet mode on a terminal.
  if (progress_every > 0) {
    line.kind = status_kind::lines;
    line.interval = progress_every;
  } else if (quiet && isatty(STDERR_FILENO)) {
    line.kind = status_kind::redrawn;
    line.interval = redraw_interval;
  }
  return line;
}

void start_status_line(status_line& line, double now, std::int64_t step) {
  line.started = now;
  line.first_step = step;
  line.next_due = now + line.interval;
}

void update_status_line(status_line& line, double now, std::int64_t step, std::int64_t steps,
                        double largest_error) {
  // Requiring a step beyond first_step keeps the divisor below from being zero.
  if (line.kind == status_kind::none || now < line.next_due || step <= line.first_step) return;
  // Counted from now rather than from the missed due time, so a long step is not followed by a
  // burst of lines.
  line.next_due = now + line.interval;
  // Averages this run's steps only: started at step 1000 and now at 1500 after 50 seconds, it
  // gives 0.1 s per step.
  const double seconds_per_step =
      (now - line.started) / static_cast<double>(step - line.first_step);
  std::string text = status_text(step, steps, seconds_per_step, largest_error);
  if (line.kind == status_kind::lines) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  const std::size_t columns = terminal_columns();
  if (text.size() > columns) text.resize(columns);
  // The carriage return goes back to the first column, and the escape sequence erases what a
  // longer earlier line left behind.
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  line.shown = true;
}

void clear_status_line(status_line& line) {
  if (!line.shown) return;
  std::fprintf(stderr, "\r\033[K");
  line.shown = false;
}

}  // namespace tarvo
