// At the lengths above those the schedule tests run, 2^21 to 2^23 words
// (exponents up to 149317222; 2^23 the longest the benchmarks measure),
// steps of the command's run against the plain engine's, bit for bit: held
// in the transform's order on every schedule a machine may take there (one
// thread in the blocks' own order and in the passes of its own cut; 2, 3,
// 4, 8 and 15 threads, whose parts of the passes differ, and whose held
// pass runs in line parts up to four threads and in ranges of rows above),
// and in the words' own order, as a declined step is retaken. A plain step
// takes 2 to 3 s at 2^23, so the runs are two steps each, from a full
// residue and from 4, where the words are mostly zeros.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/engine.h"
#include "fast/held/scrambled.h"
#include "fast/plan.h"
#include "fast/square_step.h"
#include "support/paths.h"
#include "support/runs.h"
#include "support/schedules.h"

namespace {

using tarvo::fast::one_thread_order;
using tarvo_test::run_case;

struct long_length {
  int log2;
  run_case runs[2];
};

// Each length's largest exponent, less a little, and one well inside it.
const long_length long_lengths[] = {
    {21, {{38587573, false, 2}, {38000039, true, 2}}},
    {22, {{75916883, false, 2}, {75000017, true, 2}}},
    {23, {{149317201, false, 2}, {149000033, true, 2}}},
};

const tarvo::fast::forced_schedule schedules[] = {
    tarvo_test::one_thread(one_thread_order::depth_first),
    tarvo_test::one_thread(one_thread_order::passes),
    tarvo_test::threads(2),
    tarvo_test::threads(3),
    tarvo_test::threads(4),
    tarvo_test::threads(8),
    tarvo_test::threads(15),
};

void PrintTo(const long_length& length, std::ostream* out) { *out << "2^" << length.log2; }

class LongLength : public testing::TestWithParam<long_length> {};

TEST_P(LongLength, HeldStepsRepeatThePlainOnes) {
  const long_length& length = GetParam();
  for (const run_case& c : length.runs) {
    const tarvo_test::run_record& plain = tarvo_test::plain_run(c);
    for (const tarvo::fast::forced_schedule& schedule : schedules) {
      const std::int32_t count = schedule.threads;
      SCOPED_TRACE(tarvo_test::schedule_name({schedule, 0}));
      tarvo::fast::force_schedule(schedule);
      const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
        SCOPED_TRACE(tarvo::fast::path_name(path));
        const tarvo::engine& e = tarvo::set_up_run(c.q);
        ASSERT_EQ(e.kind, tarvo::engine_kind::fast);
        ASSERT_EQ(tarvo::n, std::int32_t{1} << length.log2) << c;
        ASSERT_TRUE(tarvo::fast::plan.held_in_transform_order);
        EXPECT_EQ(tarvo::fast::plan.transform_in_parts, count > 1);
        EXPECT_EQ(tarvo::fast::plan.transform_in_passes(),
                  count > 1 || schedule.order == one_thread_order::passes);
        EXPECT_EQ(tarvo::fast_scrambled::row_range_count(count) > 1, count > 4);
        const tarvo_test::run_record got = tarvo_test::record_engine_run(c, e);
        tarvo::tear_down_run();
        tarvo_test::expect_same_run(got, plain);
      });
      tarvo::fast::force_schedule({});
      if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Words, LongLength, testing::ValuesIn(long_lengths),
                         [](const testing::TestParamInfo<long_length>& info) {
                           return "two_to_" + std::to_string(info.param.log2);
                         });

TEST(LongestLength, StepsInTheWordsOwnOrderRepeatThePlainOnes) {
  const run_case& c = long_lengths[2].runs[0];
  const tarvo_test::run_record& plain = tarvo_test::plain_run(c);
  const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
    SCOPED_TRACE(tarvo::fast::path_name(path));
    ASSERT_EQ(tarvo::set_up_run(c.q).kind, tarvo::engine_kind::fast);
    ASSERT_EQ(tarvo::n, std::int32_t{1} << 23) << c;
    const tarvo_test::run_record got = tarvo_test::record_run(c, tarvo::fast_square_step);
    tarvo::tear_down_run();
    tarvo_test::expect_same_run(got, plain);
  });
  if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
}

}  // namespace
