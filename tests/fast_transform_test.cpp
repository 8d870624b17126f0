// The fast engine against the plain one, bit for bit: the transforms and the
// squaring pass for every length, the weighted convolution of the squaring
// step for a table of exponents, and the plain path when it is forced.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "residue/residue.h"
#include "support/exact.h"
#include "transform/engine.h"
#include "transform/fast_engine.h"
#include "transform/fast_tables.h"
#include "transform/transform.h"

namespace {

constexpr int longest_log2 = 22;

void set_up_length(std::int32_t length) {
  tarvo::n = length;
  tarvo::nm = length - 1;
  tarvo::init_fft();
}

// Words near +-2^50 (where the last bits of every product matter), small
// fractions, and signed zeros, which sums and differences treat apart. With
// zeros only, every output is a zero whose sign shows whether each grouping
// and each negation was kept.
std::vector<double> mixed_values(std::int32_t count, std::uint32_t seed, bool zeros_only) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> values(count);
  for (double& v : values) {
    switch (zeros_only ? 2 + random() % 2 : random() % 5) {
      case 0: v = std::ldexp(1.0, 50) - static_cast<double>(random() % 1000); break;
      case 1: v = -std::ldexp(1.0, 50) + std::ldexp(unit(random), 30); break;
      case 2: v = -0.0; break;
      case 3: v = 0.0; break;
      default: v = std::ldexp(unit(random), static_cast<int>(random() % 40)); break;
    }
  }
  return values;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The first element whose bits differ, for the failure message.
std::int32_t first_difference(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return static_cast<std::int32_t>(i);
  }
  return -1;
}

using pass = void (*)(double*);

struct pass_pair {
  const char* name;
  pass plain, fast;
};

const pass_pair passes[] = {
    {"forward", tarvo::fft_real_to_hermitian, tarvo::fast_forward},
    {"inverse", tarvo::fftinv_hermitian_to_real, tarvo::fast_inverse},
    {"squareg", tarvo::squareg, tarvo::fast_squareg},
};

void expect_passes_agree(std::int32_t length) {
  set_up_length(length);
  if (tarvo::active_engine() == tarvo::engine_kind::fast &&
      length >= tarvo::fast::smallest_fast_length) {
    // Otherwise the comparison below would hold trivially.
    EXPECT_TRUE(tarvo::fast::tables.ready) << length;
  }
  for (const pass_pair& p : passes) {
    for (const bool zeros_only : {false, true}) {
      const std::vector<double> input =
          mixed_values(length, static_cast<std::uint32_t>(length), zeros_only);
      std::vector<double> plain = input, fast = input;
      p.plain(plain.data());
      p.fast(fast.data());
      EXPECT_TRUE(same_bits(plain, fast))
          << p.name << " n = " << length << (zeros_only ? " zeros only" : "")
          << " first difference at " << first_difference(plain, fast);
    }
  }
  tarvo::release_fft();
}

TEST(FastTransform, EveryLengthGivesThePlainBits) {
  for (int bits = 1; bits <= longest_log2; ++bits) expect_passes_agree(std::int32_t{1} << bits);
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
  // and 4194304 = 2^22 (n = 2^18 and 16 bits a word).
  const std::int32_t exponents[] = {31,     521,     1279,    4423,    44497,   86243,
                                    110503, 1245184, 1257787, 4194304, 20996011};
  for (const std::int32_t q : exponents) {
    tarvo_test::set_up_for(q);
    const std::vector<double> x = balanced_residue(static_cast<std::uint32_t>(q));
    std::vector<double> plain = x, fast = x;
    plain_weighted_self_convolution(plain.data());
    tarvo::fast_weighted_self_convolution(fast.data(), tarvo::two_to_phi, tarvo::two_to_minusphi);
    EXPECT_TRUE(same_bits(plain, fast)) << "q = " << q << " n = " << tarvo::n << " b = " << tarvo::b
                                        << " first difference at " << first_difference(plain, fast);
    tarvo_test::tear_down();
  }
}

TEST(FastTransform, ForcedPlainEngineBuildsNoFastTablesAndKeepsTheBits) {
  tarvo::force_plain_engine(true);
  EXPECT_EQ(tarvo::active_engine(), tarvo::engine_kind::plain);
  expect_passes_agree(1 << 12);
  set_up_length(1 << 12);
  EXPECT_FALSE(tarvo::fast::tables.ready);
  tarvo::release_fft();
  tarvo::force_plain_engine(false);
}

}  // namespace
