/*
 * Reads the monotonic clock into pairs of 32-bit seconds and microseconds and does the arithmetic
 * on them in 64-bit microseconds. diff builds on microseconds_between, so the printed time and the
 * returned seconds come from the same span.
 */
#include "driver/elapsed.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tarvo {

clock_reading t1{0, 0};
clock_reading t2{0, 0};

void read_clock(clock_reading* reading) {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return;
  reading->seconds = static_cast<std::uint32_t>(now.tv_sec);
  reading->microseconds = static_cast<std::uint32_t>(now.tv_nsec / 1000);
}

std::int64_t microseconds_between(const clock_reading* start, const clock_reading* end) {
  // Unsigned subtraction works modulo 2^32: from 4294967295 to 1 is 2 seconds.
  const std::uint32_t whole = end->seconds - start->seconds;
  return static_cast<std::int64_t>(whole) * 1000000 +
         static_cast<std::int64_t>(end->microseconds) -
         static_cast<std::int64_t>(start->microseconds);
}

clock_reading earlier_by(clock_reading reading, std::int64_t microseconds) {
  // Taking 3500000 from 10 s 200000 us gives micro = -300000 and 7 s; the borrow below turns that
  // into 6 s 700000 us.
  std::int64_t micro = static_cast<std::int64_t>(reading.microseconds) - microseconds % 1000000;
  std::uint32_t seconds = reading.seconds - static_cast<std::uint32_t>(microseconds / 1000000);
  if (micro < 0) {
    micro += 1000000;
    seconds -= 1;
  }
  return {seconds, static_cast<std::uint32_t>(micro)};
}

double diff(const clock_reading* start, const clock_reading* end) {
  const double t = static_cast<double>(microseconds_between(start, end)) / 1000000.0;
  if (t > 60.0) {
    std::printf("time  : %d mn %d s\n", static_cast<int>(t / 60.0),
                static_cast<int>(std::fmod(t, 60.0)));
  } else {
    std::printf("time  : %f s\n", t);
  }
  return t;
}

}  // namespace tarvo
