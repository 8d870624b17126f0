#include "layout/sizing.h"

namespace tarvo {

namespace {

// n (247 - 3 log2 n), the bound times 10, exactly in 64 bits.
std::int64_t capacity_times_ten(std::int64_t n, int log2n) { return n * (247 - 3 * log2n); }

}  // namespace

std::int32_t transform_length(std::int32_t q) {
  std::int64_t n = 2;
  int log2n = 1;
  while (10 * static_cast<std::int64_t>(q) > capacity_times_ten(n, log2n)) {
    n *= 2;
    ++log2n;
  }
  return static_cast<std::int32_t>(n);
}

std::int64_t largest_exponent_for(std::int32_t n) {
  int log2n = 0;
  while ((std::int64_t{1} << log2n) < n) ++log2n;
  return capacity_times_ten(n, log2n) / 10;
}

}  // namespace tarvo
