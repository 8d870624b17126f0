// Every squaring step checked against exact arithmetic: the words, read
// with their bit positions, hold the Lucas-Lehmer term s_k modulo 2^q - 1.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "driver/sizing.h"
#include "residue/residue.h"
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

TEST(ExactOracle, EveryStepHoldsTheLucasLehmerTerm) {
  constexpr int steps = 12;
  for (std::int32_t q : exponents_across_the_bands()) {
    tarvo_test::set_up_for(q);
    ASSERT_EQ(tarvo::transform_length(q), tarvo::n);
    std::vector<double> x(tarvo::n, 0.0);
    x[0] = 4.0;
    mpz_class s = 4;
    const mpz_class m = (mpz_class(1) << q) - 1;
    for (int k = 1; k <= steps && k <= q - 2; ++k) {
      const double err = tarvo::tarvo_square(x.data());
      ASSERT_LT(err, 0.5) << "q = " << q << " step " << k;
      x[0] -= 2.0;
      s = s * s - 2;
      s %= m;
      if (s < 0) s += m;
      ASSERT_EQ(tarvo_test::residue_value(x.data(), q), s) << "q = " << q << " step " << k;
    }
    tarvo_test::tear_down();
  }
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
