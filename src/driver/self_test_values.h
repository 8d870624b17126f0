// The CRC-32 of every self-test trace, as the plain engine made them
// (self_test_values.cpp, written by scripts/self-test-values.sh).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

struct shipped_value {
  std::int32_t length;
  std::int64_t steps;
  std::uint32_t crc;
};

extern const shipped_value shipped_values[];
extern const std::size_t shipped_value_count;

// The value for `steps` steps at `length`; null where none is shipped.
const shipped_value* find_shipped_value(std::int32_t length, std::int64_t steps);

}  // namespace tarvo
