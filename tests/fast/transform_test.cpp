// The fast engine against the plain one, bit for bit: the transforms and the
// squaring pass for every length, the weighted convolution of the squaring
// step for a table of exponents, and the plain path when it is forced.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "residue/residue.h"
#include "support/exact.h"
#include "support/fast_comparison.h"
#include "transform/engine.h"
#include "transform/fast_engine.h"
#include "transform/fast_tables.h"
#include "transform/transform.h"

namespace {

// Lengths above this one run in the slow suite.
constexpr int longest_quick_log2 = 20;

TEST(FastTransform, EveryLengthGivesThePlainBits) {
  for (int bits = 1; bits <= longest_quick_log2; ++bits) {
    tarvo_test::expect_passes_agree(std::int32_t{1} << bits);
  }
}

// The transform part of the plain squaring step.
void plain_weighted_self_convolution(double* x) {
  using namespace tarvo;
  for (std::int32_t i = 0; i < n; ++i) scrambled[i] = x[permute[i]] * two_to_phi[permute[i]];
  squareg(scrambled);
  for (std::int32_t i = 0; i < n; ++i) x[i] = scrambled[permute[i]] * two_to_minusphi[i];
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
  // and 4194304 = 2^22 (n = 2^18 and 16 bits a word). Each runs with the
  // step's own weight tables, which the set-up copied into the transform's
  // order for the leaves, and with copies of them, which take the products as
  // passes of their own.
  const std::int32_t exponents[] = {31,     521,     1279,    4423,    44497,   86243,
                                    110503, 1245184, 1257787, 4194304, 9000011, 20996011};
  for (const std::int32_t q : exponents) {
    tarvo_test::set_up_for(q);
    const std::vector<double> x = balanced_residue(static_cast<std::uint32_t>(q));
    std::vector<double> plain = x;
    plain_weighted_self_convolution(plain.data());
    const std::vector<double> phi(tarvo::two_to_phi, tarvo::two_to_phi + tarvo::n);
    const std::vector<double> minusphi(tarvo::two_to_minusphi, tarvo::two_to_minusphi + tarvo::n);
    const std::pair<const double*, const double*> weights[] = {
        {tarvo::two_to_phi, tarvo::two_to_minusphi}, {phi.data(), minusphi.data()}};
    for (const auto& [forward_weight, inverse_weight] : weights) {
      std::vector<double> fast = x;
      tarvo::fast_weighted_self_convolution(fast.data(), forward_weight, inverse_weight);
      EXPECT_TRUE(tarvo_test::same_bits(plain, fast))
          << "q = " << q << " n = " << tarvo::n << " b = " << tarvo::b
          << (forward_weight == tarvo::two_to_phi ? " (prepared weights)" : " (other tables)")
          << " first difference at " << tarvo_test::first_difference(plain, fast);
    }
    tarvo_test::tear_down();
  }
}

TEST(FastTransform, ForcedPlainEngineLeavesTheFastTablesUnbuiltAndKeepsTheBits) {
  tarvo::force_plain_engine(true);
  EXPECT_EQ(tarvo::active_engine(), tarvo::engine_kind::plain);
  tarvo_test::expect_passes_agree(1 << 12);
  tarvo_test::set_up_length(1 << 12);
  EXPECT_FALSE(tarvo::fast::tables.ready);
  tarvo::release_fft();
  tarvo::force_plain_engine(false);
}

}  // namespace
