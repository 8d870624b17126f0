// At 2^24 words, past the longest length the benchmarks measure, held steps
// of the command's run against the plain engine's, bit for bit, on every
// path: on one thread in the passes the set-up picks there, and in the
// depth-first order that a run on more threads keeps for when its helpers
// are held back. A plain step takes some 5 s at this length, so the run is
// two steps from a full residue.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "fast/plan.h"
#include "layout/sizing.h"
#include "support/paths.h"
#include "support/runs.h"
#include "support/schedules.h"

namespace {

using tarvo::fast::one_thread_order;

constexpr std::int32_t length = 1 << 24;
static_assert(length >= tarvo::fast::one_thread_passes_length);

TEST(OneThreadPasses, HeldStepsRepeatThePlainOnes) {
  const tarvo_test::run_case c{static_cast<std::int32_t>(tarvo::largest_exponent_for(length)), false, 2};
  const tarvo_test::run_record& plain = tarvo_test::plain_run(c);
  for (const one_thread_order order : {one_thread_order::picked, one_thread_order::depth_first}) {
    tarvo::fast::force_schedule(tarvo_test::one_thread(order));
    const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
      SCOPED_TRACE(tarvo::fast::path_name(path));
      const tarvo::engine& e = tarvo::set_up_run(c.q);
      ASSERT_EQ(e.kind, tarvo::engine_kind::fast);
      ASSERT_EQ(tarvo::n, length) << c;
      EXPECT_EQ(tarvo::fast::plan.passes_on_one_thread, order == one_thread_order::picked);
      const tarvo_test::run_record got = tarvo_test::record_engine_run(c, e);
      tarvo::tear_down_run();
      tarvo_test::expect_same_run(got, plain);
    });
    tarvo::fast::force_schedule({});
    if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
  }
}

}  // namespace
