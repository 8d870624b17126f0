// The thread runner: every part runs once, on a thread of those there are,
// for any count of threads and parts; and where the system refuses threads
// the parts run on those there are.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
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

// Passes whose first parts write words (plain ones, so that a missing order
// is a race for ThreadSanitizer) that every later part reads: whether each
// later part found them all written, and every part ran once.
// With `yield_in_firsts` each first part also gives its core up, so that,
// with more threads than cores, the later parts' threads wait long enough
// to sleep.
bool firsts_end_before_the_others(std::int32_t first, std::int32_t count,
                                  bool yield_in_firsts = false) {
  constexpr int passes = 100;
  std::vector<int> written(static_cast<std::size_t>(first));
  std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
  std::atomic<bool> all_seen{true};
  for (int pass = 1; pass <= passes; ++pass) {
    tarvo::run_each_after(first, count, [&](std::int32_t i) {
      runs[i].fetch_add(1);
      if (i < first) {
        // Long enough that later parts are taken while it runs.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        for (volatile int spin = 0; spin < 2000; ++spin) {
        }
        if (yield_in_firsts) sched_yield();
        written[i] = pass;
        return;
      }
      for (const int w : written) {
        if (w != pass) all_seen.store(false);
      }
    });
  }
  for (const auto& r : runs) {
    if (r.load() != passes) return false;
  }
  return all_seen.load();
}

TEST(Runner, FirstPartsEndBeforeTheOthersBegin) {
  struct cut {
    std::int32_t first, count;
  };
  for (const std::int32_t threads : {1, 2, 8, 15}) {
    EXPECT_EQ(tarvo::set_thread_count(threads), threads);
    for (const cut c : {cut{0, 7}, cut{1, 2}, cut{3, 64}, cut{16, 80}, cut{40, 40}}) {
      EXPECT_TRUE(firsts_end_before_the_others(c.first, c.count))
          << threads << " threads, " << c.first << " of " << c.count << " parts first";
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

// Pins the calling thread, and the threads it starts from now on, to the
// first core it may use.
bool pin_to_one_core() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
  }
  return false;
}

// Four threads on one core, running passes of 16 parts that each give the
// core up (sched_yield, which the system counts as a preemption of the
// thread where another takes the core, as at the end of a time slice) and
// spin: whether the helpers were held back within 20 s, the calling thread
// taking the parts alone.
bool held_back_on_one_core() {
  if (!pin_to_one_core() || tarvo::set_thread_count(4) != 4) return false;
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  while (tarvo::threads_taking_parts() > 1 && clock::now() < start + std::chrono::seconds(20)) {
    tarvo::run_each(16, [](std::int32_t) {
      sched_yield();
      const clock::time_point end = clock::now() + std::chrono::microseconds(50);
      while (clock::now() < end) {
      }
    });
  }
  return tarvo::threads_taking_parts() == 1;
}

// The system preempts the threads at nearly every look, and the helpers are
// held back; every part still runs once.
TEST(RunnerDeathTest, OnOneCoreTheHelpersAreHeldBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(held_back_on_one_core() && each_part_ran_once(64) ? 0 : 1),
              testing::ExitedWithCode(0), "");
}

// Four threads on one core, all taking parts: a thread that takes a later
// part while a first one's thread waits for the core sleeps until it is
// done, and is woken.
TEST(RunnerDeathTest, OnOneCoreLaterPartsWaitForTheFirstOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!pin_to_one_core() || tarvo::set_thread_count(4) != 4) std::exit(2);
        tarvo::fix_helpers_taking_parts(3);
        std::exit(firsts_end_before_the_others(4, 32, true) &&
                          firsts_end_before_the_others(1, 8, true)
                      ? 0
                      : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
