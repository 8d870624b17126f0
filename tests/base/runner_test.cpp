// The thread runner: every part runs once, on a thread of those there are,
// for any count of threads and parts; and where the system refuses threads
// the parts run on those there are.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "base/runner.h"
#include "support/limits.h"

namespace {

// Many passes of `parts` parts, as a step runs them one after the other:
// whether each part ran once per pass, on a thread below thread_count().
bool each_part_ran_once(std::int32_t parts) {
  std::vector<std::atomic<int>> runs(static_cast<std::size_t>(parts));
  std::atomic<bool> threads_in_range{true};
  constexpr int passes = 200;
  for (int pass = 0; pass < passes; ++pass) {
    tarvo::run_each(parts, [&](std::int32_t i, std::int32_t thread) {
      runs[i].fetch_add(1);
      if (thread < 0 || thread >= tarvo::thread_count()) threads_in_range.store(false);
    });
  }
  for (const auto& r : runs) {
    if (r.load() != passes) return false;
  }
  return threads_in_range.load();
}

TEST(Runner, RunsEveryPartOnceOnTheThreadsItHas) {
  // More threads than this machine may have cores, and fewer parts than
  // threads, too.
  for (const std::int32_t threads : {1, 2, 3, 8, 15, 4}) {
    EXPECT_EQ(tarvo::set_thread_count(threads), threads);
    for (const std::int32_t parts : {1, 2, 7, 64, 1000}) {
      EXPECT_TRUE(each_part_ran_once(parts)) << threads << " threads, " << parts << " parts";
    }
  }
  tarvo::set_thread_count(1);
}

TEST(RunnerDeathTest, WithoutThreadsRunsThePartsOnTheCallingOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!tarvo_test::limit_processes(1)) std::exit(2);
        const bool alone = tarvo::set_thread_count(8) == 1;
        std::exit(alone && each_part_ran_once(100) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
