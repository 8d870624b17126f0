// Every squaring step checked against exact arithmetic: the words, read
// with their bit positions, hold the Lucas-Lehmer term s_k modulo 2^q - 1.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "engine/engine.h"
#include "layout/sizing.h"
#include "layout/transform_tables.h"
#include "support/command.h"
#include "support/exact.h"

namespace {

// Low, high, odd and even exponents, multiples of n among them, in the band
// of every length from 2 to 2^12.
std::vector<std::int32_t> exponents_across_the_bands() {
  std::set<std::int32_t> chosen;
  std::mt19937 random(20261221);
  for (std::int32_t n = 2; n <= 4096; n *= 2) {
    const std::int32_t lowest = n == 2 ? 3 : static_cast<std::int32_t>(tarvo::largest_exponent_for(n / 2)) + 1;
    const std::int32_t highest = static_cast<std::int32_t>(tarvo::largest_exponent_for(n));
    for (std::int32_t q : {lowest, lowest + 1, highest - 1, highest, (highest / n) * n})
      if (q >= lowest) chosen.insert(q);
    std::uniform_int_distribution<std::int32_t> within(lowest, highest);
    for (int pick = 0; pick < 20; ++pick) chosen.insert(within(random));
  }
  return {chosen.begin(), chosen.end()};
}

// On the engine this processor runs and on the plain one.
TEST(ExactOracle, EveryStepHoldsTheLucasLehmerTerm) {
  constexpr int steps = 12;
  for (const bool plain : {false, true}) {
    tarvo::force_plain_engine(plain);
    for (std::int32_t q : exponents_across_the_bands()) {
      const tarvo::engine& e = tarvo::set_up_run(q);
      ASSERT_EQ(tarvo::transform_length(q), tarvo::n);
      std::vector<double> x(tarvo::n, 0.0), now(tarvo::n);
      x[0] = 4.0;
      e.hold(x.data());
      mpz_class s = 4;
      const mpz_class m = (mpz_class(1) << q) - 1;
      for (int k = 1; k <= steps && k <= q - 2; ++k) {
        const double err = e.step();
        ASSERT_LT(err, 0.5) << e.name << " q = " << q << " step " << k;
        e.read(now.data());
        s = s * s - 2;
        s %= m;
        if (s < 0) s += m;
        ASSERT_EQ(tarvo_test::residue_value(now.data(), q), s)
            << e.name << " q = " << q << " step " << k;
      }
      e.release();
      tarvo::tear_down_run();
    }
  }
  tarvo::force_plain_engine(false);
}

bool exact_verdict(std::int32_t q) {
  if (q == 2) return true;
  if (q < 2) return false;
  return tarvo_test::lucas_lehmer_term(q, q - 2) == 0;
}

TEST(ExactOracle, TheVerdictAgreesForEveryExponentUpTo2000) {
  for (std::int32_t q = 1; q <= 2000; ++q) {
    const auto result = tarvo_test::run_tarvo({std::to_string(q), "QUIET"});
    ASSERT_EQ(result.status, 0) << q << ": " << result.err;
    const std::string expected =
        "2^" + std::to_string(q) + (exact_verdict(q) ? "-1 Prime" : "-1 Not prime");
    ASSERT_EQ(tarvo_test::lines_of(result.out).at(0), expected);
  }
}

}  // namespace
