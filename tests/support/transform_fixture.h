// Set-up of the transform tables for one length, and the bit-reversed order
// computed independently of `permute`, so that a wrong table cannot hide
// behind the helpers that check it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "layout/sizing.h"
#include "plain/transform.h"

namespace tarvo_test {

// The run's set-up for the largest exponent that `length` serves, which
// builds the tables of that length; torn down on exit.
class transform_length {
 public:
  explicit transform_length(std::int32_t length) {
    tarvo::set_up_run(static_cast<std::int32_t>(tarvo::largest_exponent_for(length)));
  }
  ~transform_length() { tarvo::tear_down_run(); }
  transform_length(const transform_length&) = delete;
  transform_length& operator=(const transform_length&) = delete;
};

// i with its log2(length) low bits in reverse order.
inline std::int32_t reverse_bits(std::int32_t i, std::int32_t length) {
  std::int32_t reversed = 0;
  for (std::int32_t bit = length / 2; bit >= 1; bit /= 2, i >>= 1) {
    if (i & 1) reversed |= bit;
  }
  return reversed;
}

// Element j of the result is sample reverse_bits(j) of the signal. The
// reversal is its own inverse, so this also turns a bit-reversed array back
// into natural order.
inline std::vector<double> bit_reversed(const std::vector<double>& values) {
  const auto length = static_cast<std::int32_t>(values.size());
  std::vector<double> result(values.size());
  for (std::int32_t j = 0; j < length; ++j) result[j] = values[reverse_bits(j, length)];
  return result;
}

}  // namespace tarvo_test
