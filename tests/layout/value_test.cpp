// The words' value as GMP reads it, against the tests' own sum of the words
// at their bit positions.
#include "layout/value.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "layout/setup.h"
#include "layout/words.h"
#include "support/exact.h"

namespace {

mpz_class value_of(const std::vector<double>& x, std::int32_t q) {
  mpz_class v;
  tarvo::words_value(v.get_mpz_t(), x.data(), q);
  return v;
}

// Balanced words, some at the ends of their ranges, and word 0 as a step
// leaves it (2 less than balanced).
std::vector<double> random_words(std::mt19937_64& random) {
  std::vector<double> x(tarvo::n);
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    const double half = tarvo::word_base(j, r) * 0.5;
    const auto h = static_cast<std::int64_t>(half);
    const std::int64_t pick = static_cast<std::int64_t>(random() % 8);
    x[j] =
        pick == 0 ? half
        : pick == 1
            ? -half
            : static_cast<double>(
                  static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(2 * h + 1)) - h);
    r = (r + tarvo::b) & tarvo::nm;
  }
  x[0] -= 2.0;
  return x;
}

TEST(WordsValue, IsTheSumOfTheWordsAtTheirPositionsReduced) {
  std::mt19937_64 random(14);
  // Short and long words, b = 0 (64, 4096), held-residue lengths.
  for (std::int32_t q : {3, 5, 31, 64, 89, 127, 521, 4096, 44497, 216091}) {
    tarvo::set_up_layout(q);
    for (int trial = 0; trial < 4; ++trial) {
      const std::vector<double> x = random_words(random);
      EXPECT_EQ(value_of(x, q), tarvo_test::residue_value(x.data(), q)) << "q = " << q;
    }
    tarvo::release_layout();
  }
}

TEST(WordsValue, TwoToTheQMinusOneIsZero) {
  // All digits ones, and all digits ones less one: 2^q - 1 and 2^q - 2.
  for (std::int32_t q : {31, 64, 521}) {
    tarvo::set_up_layout(q);
    std::vector<double> x(tarvo::n);
    std::int32_t r = 0;
    for (std::int32_t j = 0; j < tarvo::n; ++j) {
      x[j] = tarvo::word_base(j, r) - 1.0;
      r = (r + tarvo::b) & tarvo::nm;
    }
    EXPECT_EQ(value_of(x, q), 0) << q;
    x[0] -= 1.0;
    mpz_class m = 1;
    m <<= q;
    EXPECT_EQ(value_of(x, q), m - 2) << q;
    tarvo::release_layout();
  }
}

}  // namespace
