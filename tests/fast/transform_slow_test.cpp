// The three longest lengths the benchmarks measure, the fast engine against
// the plain one, bit for bit.
#include <gtest/gtest.h>

#include "support/fast_comparison.h"

namespace {

TEST(FastTransform, TheLongestLengthsGiveThePlainBits) {
  for (int bits = 21; bits <= 23; ++bits) tarvo_test::expect_passes_agree(std::int32_t{1} << bits);
}

}  // namespace
