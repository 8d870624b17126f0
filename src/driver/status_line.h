// The status line on the error stream: step, per cent, time per step, time
// left and the largest error so far. Either a line every so many seconds
// (--progress), or, in QUIET mode on a terminal, one line redrawn in place
// about once a second and cleared before anything else is written there.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

std::string status_text(std::int64_t step, std::int64_t steps, double seconds_per_step,
                        double largest_error);

enum class status_kind { none, lines, redrawn };

struct status_line {
  status_kind kind = status_kind::none;
  double interval = 0.0;  // seconds
  double started = 0.0;   // clock at the first step of this run
  std::int64_t first_step = 0;
  double next_due = 0.0;
  bool shown = false;  // a redrawn line is on the terminal
};

// The line that the options and the error stream ask for.
status_line choose_status_line(std::int32_t progress_every, bool quiet);

void start_status_line(status_line& line, double now, std::int64_t step);

// Writes the line when it is due.
void update_status_line(status_line& line, double now, std::int64_t step, std::int64_t steps,
                        double largest_error);

// Removes a redrawn line from the terminal.
void clear_status_line(status_line& line);

}  // namespace tarvo
