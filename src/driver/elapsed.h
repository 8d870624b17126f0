// The time that the squaring steps took, from two clock readings.
#pragma once

#include <cstdint>

namespace tarvo {

struct clock_reading {
  std::uint32_t seconds;
  std::uint32_t microseconds;
};

extern clock_reading t1;
extern clock_reading t2;

// A monotonic clock, so a clock set back cannot give a negative time.
void read_clock(clock_reading* reading);

// Microseconds from start to end; wraps of the 32-bit seconds cancel.
std::int64_t microseconds_between(const clock_reading* start, const clock_reading* end);

// The reading `microseconds` (>= 0) before `reading`: a run that goes on
// from a checkpoint starts its clock back by the time the steps took so far.
clock_reading earlier_by(clock_reading reading, std::int64_t microseconds);

// Prints the time line and returns the elapsed seconds.
double diff(const clock_reading* start, const clock_reading* end);

}  // namespace tarvo
