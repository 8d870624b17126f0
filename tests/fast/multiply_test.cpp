// The fast engine's multiplication gives the plain bits, words and error, on
// every vector path and schedule: two residues in their own order, a residue
// by itself, and the held residue by another between steps; and the held
// product taken again, as where the held pass declines.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "base/runner.h"
#include "engine/engine.h"
#include "fast/held/held.h"
#include "fast/plan.h"
#include "layout/sizing.h"
#include "layout/transform_tables.h"
#include "support/paths.h"
#include "support/runs.h"
#include "support/schedules.h"

namespace {

using tarvo_test::run_record;
using tarvo_test::threads;
using tarvo_test::words;

// The factors of q, after its set-up: a random residue and one with words at
// the ends of their range.
struct factors {
  words x, y;
};

factors factors_of(std::int32_t q) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(q) * 7 + 1);
  factors f;
  f.x = tarvo_test::random_residue(rng);
  f.y = tarvo_test::residue_with_edge_words(rng);
  return f;
}

// After set_up_run(q): x y, x x, then, held from x, two steps, s y, two
// steps, s y and a step; each result and its error in turn.
run_record record_products(std::int32_t q, const tarvo::engine& e) {
  const factors f = factors_of(q);
  run_record record;
  const auto note = [&record](double err, const words& now) {
    record.errors.push_back(err);
    record.residues.push_back(now);
  };
  words x = f.x, y = f.y;
  note(e.multiply(x.data(), y.data()), x);
  EXPECT_EQ(tarvo_test::first_difference(y, f.y), -1) << q << ": the factor changed";
  x = f.x;
  note(e.multiply(x.data(), x.data()), x);
  words held = f.x, now(tarvo::n);
  e.hold(held.data());
  for (const bool product : {false, false, true, false, false, true, false}) {
    const double err = product ? e.multiply_held(f.y.data()) : e.step();
    e.read(now.data());
    note(err, now);
  }
  e.release();
  EXPECT_EQ(tarvo_test::first_difference(held, record.residues.back()), -1) << q;
  return record;
}

const run_record& plain_products(std::int32_t q) {
  static std::map<std::int32_t, run_record> done;
  auto found = done.find(q);
  if (found == done.end()) {
    tarvo::force_plain_engine(true);
    found = done.emplace(q, record_products(q, tarvo::set_up_run(q))).first;
    tarvo::tear_down_run();
    tarvo::force_plain_engine(false);
  }
  return found->second;
}

std::int32_t largest_exponent(int log2) {
  return static_cast<std::int32_t>(tarvo::largest_exponent_for(std::int32_t{1} << log2));
}

// On every path; false where the fast engine does not run here.
bool expect_plain_products(std::int32_t q, const std::string& what) {
  const run_record& plain = plain_products(q);
  const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
    const tarvo::engine& e = tarvo::set_up_run(q);
    ASSERT_EQ(e.kind, tarvo::engine_kind::fast);
    EXPECT_EQ(tarvo::fast::plan.path, path);
    const run_record got = record_products(q, e);
    tarvo::tear_down_run();
    SCOPED_TRACE(what + " q = " + std::to_string(q) + " on " + tarvo::fast::path_name(path));
    tarvo_test::expect_same_run(got, plain);
  });
  return paths > 0;
}

// Every length from 2 to 2^20 words: the plain transforms below 256 words,
// the lanes from there, the held residue from 2^14, on one thread.
TEST(FastProducts, GiveThePlainBitsAtEveryLength) {
  tarvo::fast::force_schedule(threads(1));
  for (int log2 = 1; log2 <= 20; ++log2) {
    if (!expect_plain_products(largest_exponent(log2), "one thread")) {
      GTEST_SKIP() << "the fast engine does not run on this processor";
    }
  }
  tarvo::fast::force_schedule({});
}

class ProductSchedule : public testing::TestWithParam<tarvo::fast::forced_schedule> {
 protected:
  void SetUp() override { tarvo::fast::force_schedule(GetParam()); }
  void TearDown() override { tarvo::fast::force_schedule({}); }
};

// The lengths that run in parts (or in the passes on one thread), and an
// exponent with every word of one size (b = 0: 4194304 = 16 2^18).
TEST_P(ProductSchedule, GivesThePlainBitsInParts) {
  for (const std::int32_t q : {largest_exponent(15), 1300021, 4194304, largest_exponent(20)}) {
    if (!expect_plain_products(q, std::to_string(GetParam().threads) + " threads")) {
      GTEST_SKIP() << "the fast engine does not run on this processor";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ProductSchedule,
                         testing::Values(threads(2), threads(3), threads(8), threads(15),
                                         threads(3, 1024, 4), threads(5, 32768, 128),
                                         tarvo_test::one_thread(tarvo::fast::one_thread_order::passes)),
                         tarvo_test::schedule_name);

// With the helpers held back, the passes take their one-thread order on the
// calling thread; with some of them, their parts.
TEST(FastProductsWithHelpersHeldBack, GiveThePlainBits) {
  tarvo::fast::force_schedule(threads(8));
  for (const std::int32_t helpers : {0, 3}) {
    const std::int32_t q = largest_exponent(17);
    const run_record& plain = plain_products(q);
    const tarvo::engine& e = tarvo::set_up_run(q);
    if (e.kind != tarvo::engine_kind::fast) {
      tarvo::tear_down_run();
      GTEST_SKIP() << "the fast engine does not run on this processor";
    }
    tarvo::fix_helpers_taking_parts(helpers);
    const run_record got = record_products(q, e);
    tarvo::fix_helpers_taking_parts(-1);
    tarvo::tear_down_run();
    SCOPED_TRACE(std::to_string(helpers) + " helpers");
    tarvo_test::expect_same_run(got, plain);
  }
  tarvo::fast::force_schedule({});
}

// Where the held pass declines a product, it is taken again from the factor
// the checkpoint keeps, in the words' own order; and a squaring taken again
// after a product starts from the checkpoint that the first step after it
// took. Both give what the plain run gives.
TEST(RetakenProduct, GivesWhatThePlainRunGives) {
  // The words go into the checkpoint in parts at 2^20.
  for (const std::int32_t q : {largest_exponent(14), 1257787, largest_exponent(20)}) {
    const run_record& plain = plain_products(q);
    const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
      ASSERT_EQ(tarvo::set_up_run(q).kind, tarvo::engine_kind::fast);
      const factors f = factors_of(q);
      SCOPED_TRACE("q = " + std::to_string(q) + " on " + tarvo::fast::path_name(path));
      words x = f.x;
      tarvo::held_residue held = tarvo::hold_residue(x.data());
      ASSERT_TRUE(held.scrambled);
      words now(tarvo::n);
      tarvo::recurrence_step(held);
      tarvo::recurrence_step(held);
      tarvo::multiply_held_residue(held, f.y.data());
      const double err = tarvo::retake_product(held, f.y.data());
      tarvo::read_held(held, now.data());
      EXPECT_EQ(tarvo_test::bits_of(err), tarvo_test::bits_of(plain.errors[4]));
      EXPECT_EQ(tarvo_test::first_difference(now, plain.residues[4]), -1);
      // After one step more, the step after it as the held pass would take
      // it again: from the checkpoint that the step took.
      tarvo::recurrence_step(held);
      const double step_err = tarvo::retake_squaring(held);
      held.words[0] -= 2.0;
      tarvo::read_held(held, now.data());
      EXPECT_EQ(tarvo_test::bits_of(step_err), tarvo_test::bits_of(plain.errors[6]));
      EXPECT_EQ(tarvo_test::first_difference(now, plain.residues[6]), -1);
      tarvo::release_held(held);
      tarvo::tear_down_run();
    });
    if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
  }
}

}  // namespace
