// The longer end-to-end runs: the Mersenne prime exponents from 9689 to 44497.
#include <gtest/gtest.h>

#include <string>

#include "support/command.h"

namespace {

// Each exponent becomes a test case of its own, which runs the command quietly and expects exit
// status 0 and the Prime verdict as the first output line; the time line goes unchecked.
class LargerPrimeExponent : public testing::TestWithParam<int> {};

TEST_P(LargerPrimeExponent, IsPrime) {
  const std::string q = std::to_string(GetParam());
  const auto result = tarvo_test::run_tarvo({q, "QUIET"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(tarvo_test::lines_of(result.out).at(0), "2^" + q + "-1 Prime");
}

INSTANTIATE_TEST_SUITE_P(UpTo44497, LargerPrimeExponent,
                         testing::Values(9689, 9941, 11213, 19937, 21701, 23209, 44497));

}  // namespace
