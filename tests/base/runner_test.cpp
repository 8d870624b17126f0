// The thread runner: every part runs once, and where the system refuses
// threads the parts run on those there are.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "base/runner.h"
#include "support/limits.h"

namespace {

// How often each of the four parts ran.
bool each_part_ran_once() {
  std::atomic<int> runs[tarvo::most_parts] = {};
  tarvo::run_each(tarvo::most_parts, [&](std::int32_t i) { runs[i].fetch_add(1); });
  for (const auto& r : runs) {
    if (r.load() != 1) return false;
  }
  return true;
}

TEST(Runner, RunsEveryPartOnceOnTheThreadsItHas) {
  const std::int32_t width = tarvo::set_parallel_width(tarvo::most_parts);
  EXPECT_GE(width, 1);
  EXPECT_LE(width, tarvo::most_parts);
  EXPECT_TRUE(each_part_ran_once());
  tarvo::set_parallel_width(1);
  EXPECT_TRUE(each_part_ran_once());
}

TEST(RunnerDeathTest, WithoutThreadsRunsThePartsOnTheCallingOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!tarvo_test::limit_processes(1)) std::exit(2);
        const bool alone = tarvo::set_parallel_width(tarvo::most_parts) == 1;
        std::exit(alone && each_part_ran_once() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
