// The fast engine's schedules that the tests force (fast/plan.h), and their
// names for parameterised tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fast/plan.h"

namespace tarvo_test {

// `count` threads, and the block length and column width (0: the set-up's).
inline tarvo::fast::forced_schedule threads(std::int32_t count, std::int32_t block_length = 0,
                                            std::int32_t column_width = 0) {
  tarvo::fast::forced_schedule s;
  s.threads = count;
  s.block_length = block_length;
  s.column_width = column_width;
  return s;
}

// One thread in `order`, with the block length and column width of the
// passes (0: the set-up's).
inline tarvo::fast::forced_schedule one_thread(tarvo::fast::one_thread_order order,
                                               std::int32_t block_length = 0,
                                               std::int32_t column_width = 0) {
  tarvo::fast::forced_schedule s = threads(1, block_length, column_width);
  s.order = order;
  return s;
}

inline std::string schedule_name(const testing::TestParamInfo<tarvo::fast::forced_schedule>& info) {
  const tarvo::fast::forced_schedule& s = info.param;
  std::string name = std::to_string(s.threads) + "threads";
  if (s.block_length > 0) name += "_blocks" + std::to_string(s.block_length);
  if (s.column_width > 0) name += "_width" + std::to_string(s.column_width);
  if (s.order == tarvo::fast::one_thread_order::passes) name += "_passes";
  if (s.order == tarvo::fast::one_thread_order::depth_first) name += "_depth_first";
  if (s.order == tarvo::fast::one_thread_order::adapts) name += "_adapting";
  return name;
}

}  // namespace tarvo_test
