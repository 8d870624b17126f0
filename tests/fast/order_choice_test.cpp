// The choice of the transform's order on one thread as a run goes: the
// trials in turns, and what their times make of the order.
#include "fast/order_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using tarvo::fast::order_choice;

constexpr std::int32_t trial_squarings =
    2 * order_choice::trial_blocks * order_choice::block_squarings;

// Squarings until the next trial, each taking `seconds`; returns how many.
std::int32_t run_to_trial(order_choice& c, double seconds) {
  std::int32_t count = 0;
  const bool chosen = c.chosen_passes();
  while (c.passes() == chosen && count < 100000) c.took(seconds), ++count;
  return count;
}

// One trial, the squarings in the passes taking `passes`, the others
// `depth_first`; the orders as the trial ran them.
std::string run_trial(order_choice& c, double passes, double depth_first) {
  std::string orders;
  for (std::int32_t i = 0; i < trial_squarings; ++i) {
    orders += c.passes() ? 'p' : 'd';
    c.took(c.passes() ? passes : depth_first);
  }
  return orders;
}

TEST(OrderChoice, TrialsRunTheOtherOrderInTurnsAndTakeItOnlyWhereClearlyFaster) {
  order_choice c(true);
  EXPECT_EQ(run_to_trial(c, 1.0), order_choice::warm_up);
  // Blocks of two, the other order's first.
  EXPECT_EQ(run_trial(c, 1.0, 0.99), "ddppddppddppddpp");
  EXPECT_TRUE(c.chosen_passes()) << "1% faster is within the margin";
  EXPECT_EQ(c.interval(), 2 * order_choice::first_interval);
  EXPECT_EQ(run_to_trial(c, 1.0), 2 * order_choice::first_interval);
  run_trial(c, 1.0, 0.9);
  EXPECT_FALSE(c.chosen_passes());
  EXPECT_EQ(c.interval(), order_choice::first_interval);
  EXPECT_EQ(run_to_trial(c, 1.0), order_choice::first_interval);
  EXPECT_EQ(run_trial(c, 0.8, 1.0), "ppddppddppddppdd");
  EXPECT_TRUE(c.chosen_passes());
}

// Only the second squaring of each block counts, and the middle of the
// times: a slow first squaring after a change of order, or one slow
// squaring in four, changes nothing.
TEST(OrderChoice, AFirstSquaringOrOneOutlierDecidesNothing) {
  order_choice c(false);
  run_to_trial(c, 1.0);
  for (std::int32_t i = 0; i < trial_squarings; ++i) {
    const bool other = c.passes();
    const std::int32_t block = i / order_choice::block_squarings;
    double t = other ? 0.9 : 1.0;
    if (i % order_choice::block_squarings == 0 && !other) t = 0.1;  // first of a block
    if (other && block == 2 && i % 2 == 1) t = 10.0;                  // one outlier
    c.took(t);
  }
  EXPECT_TRUE(c.chosen_passes());
}

TEST(OrderChoice, TheIntervalDoublesUpToItsLast) {
  order_choice c(true);
  run_to_trial(c, 1.0);
  std::int32_t interval = order_choice::first_interval;
  for (std::int32_t i = 0; i < 12; ++i) {
    run_trial(c, 1.0, 1.0);
    interval = std::min(2 * interval, order_choice::last_interval);
    EXPECT_EQ(c.interval(), interval);
    EXPECT_EQ(run_to_trial(c, 1.0), interval);
  }
}

}  // namespace
