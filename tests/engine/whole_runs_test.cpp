// The engine the set-up chooses against the plain one, step by step, through
// the interface the command drives: the same errors (so the same progress
// lines) and the same words after every step, on each of the fast engine's
// vector paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/engine.h"
#include "layout/transform_tables.h"
#include "support/limits.h"
#include "support/runs.h"
#if defined(TARVO_FAST_ENGINE)
#include "fast/plan.h"
#include "support/paths.h"
#endif

namespace {

using tarvo_test::run_case;

class WholeRuns : public testing::TestWithParam<run_case> {};

#if defined(TARVO_FAST_ENGINE)
// The run of c on the engine the set-up chooses.
tarvo_test::run_record chosen_engine_run(const run_case& c) {
  const tarvo::engine& e = tarvo::set_up_run(c.q);
  EXPECT_EQ(e.kind, tarvo::engine_kind::fast);
  const tarvo_test::run_record got = tarvo_test::record_engine_run(c, e);
  tarvo::tear_down_run();
  return got;
}
#endif

// On every vector path of the fast engine that this processor runs.
TEST_P(WholeRuns, TheChosenEngineRepeatsThePlainOne) {
#if defined(TARVO_FAST_ENGINE)
  const run_case c = GetParam();
  const tarvo_test::run_record& plain = tarvo_test::plain_run(c);
  const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
    SCOPED_TRACE(tarvo::fast::path_name(path));
    tarvo_test::expect_same_run(chosen_engine_run(c), plain);
  });
  if (paths > 0) return;
#endif
  GTEST_SKIP() << "only the plain engine runs on this processor";
}

// Whole runs for short transforms; the first steps from 4, where the residue
// is still sparse, and steps on full residues for longer ones; b = 0 layouts
// (6, 64, 1024, 1245184) among them. From 2^14 words on (170400, 216091 and
// up) the fast engine holds the words in the transform's order, from 2^15 on
// its passes run in parts.
const run_case runs[] = {
    {5, true, 0},          {6, true, 0},          {31, true, 0},        {64, true, 0},
    {89, true, 0},         {127, true, 0},        {521, true, 0},       {607, true, 0},
    {1024, true, 0},       {1279, true, 0},       {2203, true, 0},      {4423, true, 0},
    {11300, true, 200},    {86243, true, 60},     {86243, false, 30},   {132049, false, 30},
    {700000, true, 40},    {700000, false, 20},   {1245184, true, 40},
    {170400, false, 30},   {216091, true, 150},   {1245184, false, 20}, {1257787, true, 40},
    {1257787, false, 20},  {2550000, false, 6},   {5000000, false, 4},
};

INSTANTIATE_TEST_SUITE_P(Exponents, WholeRuns, testing::ValuesIn(runs));

// Where the system refuses every helper thread, at lengths whose passes run
// in parts (2^15 and 2^16 words), the run goes on on the calling thread with
// the same bits.
TEST(WholeRunsDeathTest, WithoutThreadsRepeatThePlainOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!tarvo_test::limit_processes(1)) std::exit(2);
        bool same = true;
        for (const run_case c : {run_case{600000, false, 70}, run_case{1257787, true, 70}}) {
          const tarvo_test::run_record& plain = tarvo_test::plain_run(c);
          const tarvo::engine& e = tarvo::set_up_run(c.q);
          const tarvo_test::run_record got = tarvo_test::record_engine_run(c, e);
          tarvo::tear_down_run();
          same = same && got.errors == plain.errors && got.residues == plain.residues;
        }
        std::exit(same && !testing::Test::HasFailure() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A word that is not a number spreads through the whole transform; the step
// must report it as failed, on every engine, not round it away.
TEST(EveryEngine, ReportsAWordThatIsNotANumberAsAFailedStep) {
  for (const bool plain : {false, true}) {
    tarvo::force_plain_engine(plain);
    for (const std::int32_t q : {31, 1257787}) {
      const tarvo::engine& e = tarvo::set_up_run(q);
      std::vector<double> x(static_cast<std::size_t>(tarvo::n), 1.0);
      x[1] = std::numeric_limits<double>::quiet_NaN();
      e.hold(x.data());
      EXPECT_FALSE(e.step() < 0.5) << e.name << " q = " << q;
      e.release();
      tarvo::tear_down_run();
    }
  }
  tarvo::force_plain_engine(false);
}

#if defined(TARVO_FAST_ENGINE)
// Forced, the plain engine is all that runs: the set-up builds nothing of the
// fast engine, at a length where it would hold the words in the transform's
// order and run its passes in parts.
TEST(ForcedPlainEngine, ReachesTheWholeSetUp) {
  tarvo::force_plain_engine(true);
  const tarvo::engine& e = tarvo::set_up_run(1257787);
  EXPECT_EQ(e.kind, tarvo::engine_kind::plain);
  EXPECT_STREQ(e.name, "plain");
  EXPECT_FALSE(tarvo::fast::plan.transform_in_lanes);
  EXPECT_FALSE(tarvo::fast::plan.held_in_transform_order);
  tarvo::tear_down_run();
  tarvo::force_plain_engine(false);
}
#endif

}  // namespace
