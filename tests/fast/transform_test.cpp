// The fast transforms against the plain ones, bit for bit, on every vector
// path this processor runs: the transforms and the squaring pass for every
// length they run at, and the weighted convolution of the squaring step for a
// table of exponents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "fast/plan.h"
#include "fast/transform/tables.h"
#include "fast/transform/transform.h"
#include "plain/residue.h"
#include "support/fast_comparison.h"
#include "support/paths.h"

namespace {

// Lengths above this one run in the slow suite.
constexpr int longest_quick_log2 = 20;

TEST(FastTransform, EveryLengthGivesThePlainBits) {
  for (std::int32_t length = tarvo::fast::smallest_fast_length;
       length <= (std::int32_t{1} << longest_quick_log2); length *= 2) {
    tarvo_test::expect_passes_agree(length);
  }
}

// Shorter transforms are the plain routines themselves: nothing of the fast
// transform is built for them.
TEST(FastTransform, ShortLengthsKeepThePlainTransforms) {
  for (std::int32_t length = 2; length < tarvo::fast::smallest_fast_length; length *= 2) {
    if (!tarvo_test::set_up_fast_length(length)) {
      tarvo::tear_down_run();
      GTEST_SKIP() << "the fast engine does not run on this processor";
    }
    EXPECT_FALSE(tarvo::fast::plan.transform_in_lanes) << length;
    EXPECT_EQ(tarvo::fast::tables.work, nullptr) << length;
    tarvo::tear_down_run();
  }
}

// Integer words within half their base, as the squaring step receives them.
std::vector<double> balanced_residue(std::uint32_t seed) {
  std::mt19937_64 random(seed);
  std::vector<double> x(tarvo::n);
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    const double half = tarvo::word_base(j, r) / 2.0;
    x[j] = std::floor(std::uniform_real_distribution<double>(-half, half)(random));
    r = (r + tarvo::b) % tarvo::n;
  }
  return x;
}

TEST(FastTransform, WeightedConvolutionGivesThePlainBits) {
  // Lengths from the plain-only range up to 2^21; b = 0 for 1245184 = 19 * 2^16
  // and 4194304 = 2^22 (n = 2^18 and 16 bits a word). The set-up copied the
  // weights into the transform's order for the leaves to multiply by.
  const std::int32_t exponents[] = {31,     521,     1279,    4423,    44497,   86243,
                                    110503, 1245184, 1257787, 4194304, 9000011, 20996011};
  const int paths = tarvo_test::on_every_path([&](tarvo_test::vector_path path) {
    for (const std::int32_t q : exponents) {
      ASSERT_EQ(tarvo::set_up_run(q).kind, tarvo::engine_kind::fast);
      const std::vector<double> x = balanced_residue(static_cast<std::uint32_t>(q));
      std::vector<double> plain = x, fast = x;
      tarvo::weighted_self_convolution(plain.data());
      tarvo::fast_weighted_self_convolution(fast.data());
      EXPECT_TRUE(tarvo_test::same_bits(plain, fast))
          << "q = " << q << " n = " << tarvo::n << " b = " << tarvo::b << " on " << path
          << " first difference at " << tarvo_test::first_difference(plain, fast);
      tarvo::tear_down_run();
    }
  });
  if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
}

}  // namespace
