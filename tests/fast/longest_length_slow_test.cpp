// At 2^23 words, the longest length the benchmarks measure (exponents up to
// 149317222), steps of the command's run against the plain engine's, bit for
// bit: held in the transform's order on the schedules a machine takes there
// (on one thread the passes, and the depth-first order of a run whose
// helpers are held back), and
// in the words' own order, as a declined step is retaken. A plain step
// takes 2 to 3 s at this length, so the runs are two steps each, from a full
// residue and from 4, where the words are mostly zeros.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "fast/held/scrambled.h"
#include "fast/plan.h"
#include "fast/square_step.h"
#include "support/paths.h"
#include "support/runs.h"
#include "support/schedules.h"

namespace {

using tarvo_test::run_case;

constexpr std::int32_t longest = 1 << 23;
const run_case runs[] = {{149317201, false, 2}, {149000033, true, 2}};

// One thread in the blocks' own order and in the passes of its own cut;
// four, the held pass in line parts; fifteen, in sixteen ranges of rows.
TEST(LongestLength, HeldStepsRepeatThePlainOnes) {
  using tarvo::fast::one_thread_order;
  for (const run_case& c : runs) {
    const tarvo_test::run_record& plain = tarvo_test::plain_run(c);
    for (const tarvo::fast::forced_schedule& schedule :
         {tarvo_test::one_thread(one_thread_order::depth_first),
          tarvo_test::one_thread(one_thread_order::passes), tarvo_test::threads(4),
          tarvo_test::threads(15)}) {
      const std::int32_t count = schedule.threads;
      tarvo::fast::force_schedule(schedule);
      const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
        SCOPED_TRACE(tarvo::fast::path_name(path));
        const tarvo::engine& e = tarvo::set_up_run(c.q);
        ASSERT_EQ(e.kind, tarvo::engine_kind::fast);
        ASSERT_EQ(tarvo::n, longest) << c;
        ASSERT_TRUE(tarvo::fast::plan.held_in_transform_order);
        EXPECT_EQ(tarvo::fast::plan.transform_in_parts, count > 1);
        EXPECT_EQ(tarvo::fast::plan.transform_in_passes(),
                  count > 1 || schedule.order == one_thread_order::passes);
        EXPECT_EQ(tarvo::fast_scrambled::row_range_count(count), count > 4 ? 16 : 1);
        const tarvo_test::run_record got = tarvo_test::record_engine_run(c, e);
        tarvo::tear_down_run();
        tarvo_test::expect_same_run(got, plain);
      });
      tarvo::fast::force_schedule({});
      if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
    }
  }
}

TEST(LongestLength, StepsInTheWordsOwnOrderRepeatThePlainOnes) {
  const run_case& c = runs[0];
  const tarvo_test::run_record& plain = tarvo_test::plain_run(c);
  const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
    SCOPED_TRACE(tarvo::fast::path_name(path));
    ASSERT_EQ(tarvo::set_up_run(c.q).kind, tarvo::engine_kind::fast);
    const tarvo_test::run_record got = tarvo_test::record_run(c, tarvo::fast_square_step);
    tarvo::tear_down_run();
    tarvo_test::expect_same_run(got, plain);
  });
  if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
}

}  // namespace
