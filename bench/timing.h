// The wall time of a call, and the median of such times, for the benchmarks
// that time steps in batches (step_time, traffic).
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace tarvo_bench {

using seconds = std::chrono::duration<double>;

template <class F>
double seconds_of(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return seconds(std::chrono::steady_clock::now() - t0).count();
}

inline double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace tarvo_bench
