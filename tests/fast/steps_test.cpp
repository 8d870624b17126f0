// The fast engine's own ways of taking a step, against the plain run, on
// every vector path: the step on words in their own order, which a held step
// falls back on, and the retaken squaring itself.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/engine.h"
#include "fast/held/held.h"
#include "fast/plan.h"
#include "fast/square_step.h"
#include "support/paths.h"
#include "support/runs.h"

namespace {

using tarvo_test::run_case;

bool set_up_fast(std::int32_t q) {
  if (tarvo::set_up_run(q).kind == tarvo::engine_kind::fast) return true;
  tarvo::tear_down_run();
  return false;
}

// Where the engine holds the words in the transform's order, the step in
// their own order runs only when a held step is taken again; below 2^14
// words it is what the engine runs, which the whole runs compare.
class NaturalOrderSteps : public testing::TestWithParam<run_case> {};

TEST_P(NaturalOrderSteps, RepeatThePlainOnes) {
  const run_case c = GetParam();
  const tarvo_test::run_record& plain = tarvo_test::plain_run(c);
  const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
    ASSERT_TRUE(set_up_fast(c.q));
    ASSERT_TRUE(tarvo::fast::plan.held_in_transform_order);
    const tarvo_test::run_record got = tarvo_test::record_run(c, tarvo::fast_square_step);
    tarvo::tear_down_run();
    SCOPED_TRACE(tarvo::fast::path_name(path));
    tarvo_test::expect_same_run(got, plain);
  });
  if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
}

const run_case natural_order_runs[] = {
    {170400, false, 30}, {216091, true, 150},  {700000, true, 40},
    {1245184, false, 20}, {1257787, false, 20}, {5000000, false, 4},
};

INSTANTIATE_TEST_SUITE_P(Exponents, NaturalOrderSteps, testing::ValuesIn(natural_order_runs));

// The way a held step is taken where the pass in the transform's order
// declines: the squaring again from the last checkpoint (taken every 64
// steps), in the words' own order. After 70 steps it must give step 71 of
// the plain run.
TEST(RetakenSquaring, GivesTheStepThePlainRunGives) {
  for (const run_case c : {run_case{216091, true, 71}, run_case{1257787, false, 71}}) {
    const tarvo_test::run_record& plain = tarvo_test::plain_run(c);
    const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
      ASSERT_TRUE(set_up_fast(c.q));
      tarvo_test::words x = tarvo_test::starting_residue(c);
      tarvo::held_residue held = tarvo::hold_residue(x.data());
      ASSERT_TRUE(held.scrambled) << c;
      for (int i = 0; i < 70; ++i) tarvo::recurrence_step(held);
      const double err = tarvo::retake_squaring(held);
      held.words[0] -= 2.0;
      EXPECT_EQ(tarvo_test::bits_of(err), tarvo_test::bits_of(plain.errors[70])) << c << " on " << path;
      tarvo::release_held(held);
      EXPECT_EQ(tarvo_test::first_difference(x, plain.residues[70]), -1) << c << " on " << path;
      tarvo::tear_down_run();
    });
    if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
  }
}

// A shifted run's subtractions: 2 2^shift, the shift doubling each step
// from `start`, as the words' terms, one a step.
std::vector<tarvo::word_term> shifted_terms(std::int32_t q, std::int32_t start, int steps) {
  std::vector<tarvo::word_term> terms;
  std::int64_t shift = start;
  for (int i = 0; i < steps; ++i) {
    shift = 2 * shift % q;
    terms.push_back(tarvo::power_of_two_term(static_cast<std::int32_t>((shift + 1) % q), q));
  }
  return terms;
}

// The shifted steps of c on engine e, each read back; the terms fall in
// words all over the residue, at every row and segment of the held order.
tarvo_test::run_record shifted_run(const run_case& c, const tarvo::engine& e,
                                   const std::vector<tarvo::word_term>& terms) {
  tarvo_test::words x = tarvo_test::starting_residue(c);
  tarvo_test::run_record record;
  e.hold(x.data());
  for (const tarvo::word_term t : terms) {
    record.errors.push_back(e.square_and_subtract(t));
    tarvo_test::words now(tarvo::n);
    e.read(now.data());
    record.residues.push_back(now);
  }
  e.release();
  return record;
}

// Held in the transform's order, on one thread and on several, past a
// checkpoint; and the squaring taken again from the checkpoint with the
// shifted subtractions of the steps since.
TEST(ShiftedHeldSteps, RepeatThePlainOnesAlsoWhenTakenAgain) {
  for (const run_case c : {run_case{300007, false, 71}, run_case{1257787, true, 71}}) {
    std::mt19937 random(static_cast<std::uint32_t>(c.q));
    const std::int32_t start = std::uniform_int_distribution<std::int32_t>(1, c.q - 1)(random);
    tarvo::force_plain_engine(true);
    const tarvo::engine& plain_engine = tarvo::set_up_run(c.q);
    const std::vector<tarvo::word_term> terms = shifted_terms(c.q, start, c.steps);
    const tarvo_test::run_record plain = shifted_run(c, plain_engine, terms);
    tarvo::tear_down_run();
    tarvo::force_plain_engine(false);
    const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
      SCOPED_TRACE(tarvo::fast::path_name(path));
      const tarvo::engine& e = tarvo::set_up_run(c.q);
      ASSERT_EQ(e.kind, tarvo::engine_kind::fast);
      ASSERT_TRUE(tarvo::fast::plan.held_in_transform_order);
      tarvo_test::expect_same_run(shifted_run(c, e, terms), plain);
      tarvo::tear_down_run();

      ASSERT_TRUE(set_up_fast(c.q));
      tarvo_test::words x = tarvo_test::starting_residue(c);
      tarvo::held_residue held = tarvo::hold_residue(x.data());
      for (int i = 0; i < 70; ++i) tarvo::recurrence_step(held, terms[i]);
      const double err = tarvo::retake_squaring(held);
      held.words[tarvo::permute[terms[70].word]] -= terms[70].value;
      EXPECT_EQ(tarvo_test::bits_of(err), tarvo_test::bits_of(plain.errors[70])) << c;
      tarvo::release_held(held);
      EXPECT_EQ(tarvo_test::first_difference(x, plain.residues[70]), -1) << c;
      tarvo::tear_down_run();
    });
    if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
  }
}

}  // namespace
