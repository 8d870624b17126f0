// Every multiplication checked against exact arithmetic: the words, read with
// their bit positions, hold x y modulo 2^q - 1, on the engine this processor
// runs and on the plain one, from two words to 2^20.
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <random>
#include <set>
#include <vector>

#include "engine/engine.h"
#include "layout/sizing.h"
#include "layout/transform_tables.h"
#include "layout/value.h"
#include "support/runs.h"

namespace {

using tarvo_test::words;

// The lowest and highest exponent of every length's band, a multiple of the
// length (every word of one size) and a random one; the longest lengths only
// their highest and a random one.
std::vector<std::int32_t> exponents_from_two_words_to_2_20() {
  std::set<std::int32_t> chosen;
  std::mt19937 random(20270102);
  for (std::int32_t n = 2; n <= 1 << 20; n *= 2) {
    const std::int32_t lowest =
        n == 2 ? 3 : static_cast<std::int32_t>(tarvo::largest_exponent_for(n / 2)) + 1;
    const std::int32_t highest = static_cast<std::int32_t>(tarvo::largest_exponent_for(n));
    std::uniform_int_distribution<std::int32_t> within(lowest, highest);
    chosen.insert(highest);
    chosen.insert(within(random));
    if (n <= 1 << 15) {
      chosen.insert(lowest);
      if ((highest / n) * n >= lowest) chosen.insert((highest / n) * n);
    }
  }
  return {chosen.begin(), chosen.end()};
}

mpz_class value_of(const words& x, std::int32_t q) {
  mpz_class v;
  tarvo::words_value(v.get_mpz_t(), x.data(), q);
  return v;
}

class ExactProduct : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { tarvo::force_plain_engine(GetParam()); }
  void TearDown() override { tarvo::force_plain_engine(false); }
};

std::string engine_name(const testing::TestParamInfo<bool>& info) {
  return info.param ? "plain" : "chosen";
}

// Random factors, factors with words at the ends of their range, and, where
// the length is short enough for the largest products to stay exact, every
// word at an end; each also by itself (y = x).
TEST_P(ExactProduct, EveryProductHoldsXTimesY) {
  for (const std::int32_t q : exponents_from_two_words_to_2_20()) {
    const tarvo::engine& e = tarvo::set_up_run(q);
    ASSERT_EQ(tarvo::transform_length(q), tarvo::n);
    std::mt19937_64 rng(static_cast<std::uint64_t>(q));
    std::vector<std::pair<words, words>> cases = {
        {tarvo_test::random_residue(rng), tarvo_test::random_residue(rng)},
        {tarvo_test::residue_with_edge_words(rng), tarvo_test::residue_with_edge_words(rng)},
        {tarvo_test::random_residue(rng), tarvo_test::residue_with_edge_words(rng)}};
    if (tarvo::n <= 4) {
      cases.push_back({tarvo_test::residue_at_the_edge(1), tarvo_test::residue_at_the_edge(1)});
      cases.push_back({tarvo_test::residue_at_the_edge(1), tarvo_test::residue_at_the_edge(-1)});
    }
    const mpz_class m = (mpz_class(1) << q) - 1;
    for (const auto& factors : cases) {
      const mpz_class vx = value_of(factors.first, q), vy = value_of(factors.second, q);
      words x = factors.first;
      const words y = factors.second;
      words y_seen = y;
      ASSERT_LT(e.multiply(x.data(), y_seen.data()), 0.5) << e.name << " q = " << q;
      EXPECT_EQ(tarvo_test::first_difference(y_seen, y), -1) << e.name << " q = " << q;
      EXPECT_EQ(value_of(x, q), mpz_class(vx * vy % m)) << e.name << " q = " << q;
      words z = factors.first;
      ASSERT_LT(e.multiply(z.data(), z.data()), 0.5) << e.name << " q = " << q << " by itself";
      EXPECT_EQ(value_of(z, q), mpz_class(vx * vx % m)) << e.name << " q = " << q << " by itself";
    }
    tarvo::tear_down_run();
  }
}

// Steps, a multiplication of the held residue, steps again: each value the
// exact one, and the words given back the last one.
TEST_P(ExactProduct, TheHeldResidueTimesAnotherGoesOnWithTheSteps) {
  for (const std::int32_t q : {5, 89, 9941, 86243, 400009, 1257787, 2000003}) {
    const tarvo::engine& e = tarvo::set_up_run(q);
    std::mt19937_64 rng(static_cast<std::uint64_t>(q));
    words x = tarvo_test::random_residue(rng);
    const words y = tarvo_test::residue_with_edge_words(rng);
    const mpz_class m = (mpz_class(1) << q) - 1, vy = value_of(y, q);
    mpz_class s = value_of(x, q);
    const auto next = [&](const mpz_class& v) { return mpz_class(((v * v - 2) % m + m) % m); };
    e.hold(x.data());
    words now(tarvo::n);
    for (int round = 0; round < 3; ++round) {
      for (int k = 0; k < 3; ++k) {
        ASSERT_LT(e.step(), 0.5) << e.name << " q = " << q;
        s = next(s);
      }
      ASSERT_LT(e.multiply_held(y.data()), 0.5) << e.name << " q = " << q;
      s = s * vy % m;
      e.read(now.data());
      ASSERT_EQ(value_of(now, q), s) << e.name << " q = " << q << " round " << round;
    }
    ASSERT_LT(e.step(), 0.5);
    s = next(s);
    e.release();
    EXPECT_EQ(value_of(x, q), s) << e.name << " q = " << q;
    tarvo::tear_down_run();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ExactProduct, testing::Values(true, false), engine_name);

}  // namespace
