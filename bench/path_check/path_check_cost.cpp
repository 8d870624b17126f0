// The cost of the fast engine's set-up check (fast::check_path): the first
// call in the process, as a run pays it, then the median and the largest of
// `rounds` more, for a run of each length (the check takes check_length
// words, or the run's length where that is fewer).
//
//   path_check_cost [rounds]      (default 21)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fast/fast_engine.h"
#include "fast/plan.h"

namespace {

double seconds_of_check(std::int32_t length) {
  const auto start = std::chrono::steady_clock::now();
  const bool agrees = tarvo::fast::check_path(length);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!agrees) {
    std::fprintf(stderr, "path_check_cost: no path agrees with the plain engine\n");
    std::exit(1);
  }
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: path_check_cost [rounds]\n");
    return 2;
  }
  std::printf("%10s %10s %10s %10s\n", "length", "first ms", "median ms", "most ms");
  for (const std::int32_t length : {1 << 10, tarvo::fast::check_length, 1 << 22}) {
    const double first = seconds_of_check(length);
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) times.push_back(seconds_of_check(length));
    std::sort(times.begin(), times.end());
    std::printf("%10d %10.2f %10.2f %10.2f\n", length, first * 1e3, times[times.size() / 2] * 1e3,
                times.back() * 1e3);
  }
  return 0;
}
