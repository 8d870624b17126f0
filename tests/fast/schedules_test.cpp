// Every schedule of the fast engine gives the plain bits: the thread counts
// a machine may have or be asked for (more threads than cores among them),
// the cuts of the passes into parts and the transform's order on one
// thread, on the transforms, the squaring pass and whole runs of the
// command's steps, at the lengths that run in parts.
#include <gtest/gtest.h>

#include <string>

#include "base/runner.h"
#include "engine/engine.h"
#include "fast/plan.h"
#include "support/fast_comparison.h"
#include "support/paths.h"
#include "support/runs.h"
#include "support/schedule_runs.h"
#include "support/schedules.h"

namespace {

using tarvo_test::one_thread;
using tarvo_test::run_case;
using tarvo_test::threads;

constexpr int shortest_log2 = 15;
constexpr int longest_log2 = 20;

class Schedule : public testing::TestWithParam<tarvo::fast::forced_schedule> {
 protected:
  void SetUp() override { tarvo::fast::force_schedule(GetParam()); }
  void TearDown() override { tarvo::fast::force_schedule({}); }
};

TEST_P(Schedule, TransformsGiveThePlainBits) {
  for (int log2 = shortest_log2; log2 <= longest_log2; ++log2) {
    tarvo_test::expect_passes_agree(std::int32_t{1} << log2);
  }
}

// On every vector path this processor runs.
TEST_P(Schedule, WholeRunsRepeatThePlainOnes) {
  for (const run_case& c : tarvo_test::schedule_runs) {
    const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
      SCOPED_TRACE(tarvo::fast::path_name(path));
      const tarvo::engine& e = tarvo::set_up_run(c.q);
      ASSERT_EQ(e.kind, tarvo::engine_kind::fast);
      EXPECT_GE(tarvo::n, 1 << shortest_log2) << c;
      using tarvo::fast::one_thread_order;
      if (GetParam().order != one_thread_order::picked) {
        EXPECT_EQ(tarvo::fast::plan.passes_on_one_thread,
                  GetParam().order != one_thread_order::depth_first);
        EXPECT_EQ(tarvo::fast::plan.one_thread_order_adapts,
                  GetParam().order == one_thread_order::adapts);
      }
      const tarvo_test::run_record got = tarvo_test::record_engine_run(c, e);
      tarvo::tear_down_run();
      tarvo_test::expect_same_as_plain_run(got, c);
    });
    if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
  }
}

// Where the system preempts the process's threads, fewer helpers take the
// parts, down to none, and the transform then takes its one-thread order on
// the calling thread, the depth-first one or the passes (of the many
// threads' cut): from step to step, as the helpers go and come back, the
// words and errors stay the plain ones.
TEST(HelpersHeldBack, WholeRunsRepeatThePlainOnes) {
  using tarvo::fast::one_thread_order;
  const run_case* runs = tarvo_test::schedule_runs;
  for (const one_thread_order order : {one_thread_order::depth_first, one_thread_order::passes}) {
    tarvo::fast::forced_schedule schedule = threads(8);
    schedule.order = order;
    tarvo::fast::force_schedule(schedule);
    for (const run_case& c : {runs[0], runs[3], runs[5]}) {
      const tarvo::engine& e = tarvo::set_up_run(c.q);
      ASSERT_EQ(e.kind, tarvo::engine_kind::fast);
      EXPECT_EQ(tarvo::fast::plan.passes_on_one_thread, order == one_thread_order::passes);
      // None, all seven, then three of them, in turn.
      const tarvo_test::run_record got = tarvo_test::record_engine_run(c, e, [](int step) {
        const std::int32_t helpers[] = {0, 7, 3};
        tarvo::fix_helpers_taking_parts(helpers[step % 3]);
        EXPECT_EQ(tarvo::threads_taking_parts(), helpers[step % 3] + 1);
      });
      tarvo::tear_down_run();
      tarvo_test::expect_same_as_plain_run(got, c);
    }
  }
  tarvo::fast::force_schedule({});
}

// The thread counts the machines here have or may be asked for, with the
// cuts the set-up picks for each length.
INSTANTIATE_TEST_SUITE_P(Threads, Schedule,
                         testing::Values(threads(1), threads(2), threads(3), threads(4),
                                         threads(8), threads(15)),
                         tarvo_test::schedule_name);

// Other cuts: the shortest blocks with the narrowest and the widest columns
// they have room for, blocks of the caches' length, and longer ones, which
// each part walks as the depth-first order walks a block.
INSTANTIATE_TEST_SUITE_P(Cuts, Schedule,
                         testing::Values(threads(3, 1024, 4), threads(2, 1024, 64),
                                         threads(4, 4096, 16), threads(5, 32768, 128),
                                         threads(6, 131072, 512)),
                         tarvo_test::schedule_name);

// The passes on the calling thread alone, at every length that may run
// them: with the cut the set-up picks for one thread, and with the shortest
// blocks and narrowest columns; and the order adapting as the run goes,
// whose trials change it from squaring to squaring.
INSTANTIATE_TEST_SUITE_P(OneThread, Schedule,
                         testing::Values(one_thread(tarvo::fast::one_thread_order::passes),
                                         one_thread(tarvo::fast::one_thread_order::passes, 1024, 4),
                                         one_thread(tarvo::fast::one_thread_order::adapts)),
                         tarvo_test::schedule_name);

}  // namespace
