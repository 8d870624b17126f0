// The transforms against direct evaluation of their defining sums: the
// forward transform to within rounding, the round trip to about 1e-15, and
// the squaring pass against the exact cyclic self-convolution of integers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/transform_fixture.h"
#include "plain/transform.h"

namespace {

using tarvo_test::bit_reversed;
using tarvo_test::transform_length;

constexpr double eps = 0x1p-53;  // unit roundoff of doubles

std::vector<double> uniform_signal(std::int32_t length, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> x(length);
  for (double& v : x) v = value(random);
  return x;
}

// e^(2 pi i m/n) for m = 0 .. n - 1, in long double.
struct unit_circle {
  std::vector<long double> cosine, sine;
  explicit unit_circle(std::int64_t length) : cosine(length), sine(length) {
    for (std::int64_t m = 0; m < length; ++m) {
      const long double angle = 6.283185307179586476925286766559L * m / length;
      cosine[m] = std::cos(angle);
      sine[m] = std::sin(angle);
    }
  }
};

struct coefficient {
  long double re, im;
};

// X_k = sum_j x_j e^(-2 pi i jk/n), summed in long double.
coefficient direct_coefficient(const std::vector<double>& x, const unit_circle& circle,
                               std::int64_t k) {
  const auto length = static_cast<std::int64_t>(x.size());
  coefficient sum{0, 0};
  for (std::int64_t j = 0; j < length; ++j) {
    const std::int64_t turn = (j * k) % length;
    sum.re += x[j] * circle.cosine[turn];
    sum.im -= x[j] * circle.sine[turn];
  }
  return sum;
}

// Every k up to n/2 for the shorter lengths; for the longer ones, where the
// direct sums cost n each, the edges of the range and a random sample.
std::vector<std::int64_t> frequencies_to_check(std::int64_t length, std::uint64_t seed) {
  std::vector<std::int64_t> ks;
  if (length <= 4096) {
    for (std::int64_t k = 0; k <= length / 2; ++k) ks.push_back(k);
    return ks;
  }
  for (std::int64_t k = 0; k < 8; ++k) ks.push_back(k);
  for (std::int64_t k = length / 2 - 7; k <= length / 2; ++k) ks.push_back(k);
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> any(1, length / 2 - 1);
  for (int i = 0; i < 32; ++i) ks.push_back(any(random));
  return ks;
}

// w_t = sum_i v_i v_((t - i) mod n), exactly: |w_t| <= n 2^40 fits 64 bits.
std::vector<std::int64_t> cyclic_self_convolution(const std::vector<std::int64_t>& v) {
  const auto length = static_cast<std::int64_t>(v.size());
  std::vector<std::int64_t> w(length, 0);
  for (std::int64_t t = 0; t < length; ++t) {
    for (std::int64_t i = 0; i < length; ++i) w[t] += v[i] * v[(t - i + length) % length];
  }
  return w;
}

std::string length_name(const testing::TestParamInfo<int>& info) {
  return "n" + std::to_string(1 << info.param);
}

class TransformAccuracy : public testing::TestWithParam<int> {
 protected:
  std::int32_t length() const { return std::int32_t{1} << GetParam(); }
  int log2_length() const { return GetParam(); }
};

// The error of a transform of n log2 n operations grows like
// eps log2(n) |x|; the bound leaves room for that and catches any wrong
// twiddle, sign or position, which is off by the size of the data.
TEST_P(TransformAccuracy, ForwardMatchesTheDirectSumsInTheHermitianLayout) {
  const transform_length scope(length());
  const std::vector<double> x = uniform_signal(length(), 1000 + GetParam());
  std::vector<double> z = bit_reversed(x);
  tarvo::fft_real_to_hermitian(z.data());

  long double norm = 0;
  for (double v : x) norm += static_cast<long double>(v) * v;
  const double bound = 2 * eps * log2_length() * std::sqrt(static_cast<double>(norm));
  const unit_circle circle(length());
  for (std::int64_t k : frequencies_to_check(length(), 4000 + GetParam())) {
    const coefficient want = direct_coefficient(x, circle, k);
    ASSERT_NEAR(z[k], static_cast<double>(want.re), bound) << "Re X_" << k;
    if (k != 0 && k != length() / 2) {
      ASSERT_NEAR(z[length() - k], static_cast<double>(want.im), bound) << "Im X_" << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(UpTo2To18, TransformAccuracy, testing::Range(1, 19), length_name);

class TransformRoundTrip : public TransformAccuracy {};

TEST_P(TransformRoundTrip, ForwardThenInverseRestoresTheSignal) {
  const transform_length scope(length());
  const std::vector<double> x = uniform_signal(length(), 2000 + GetParam());
  std::vector<double> z = x;
  tarvo::fft_real_to_hermitian(z.data());
  tarvo::fftinv_hermitian_to_real(z.data());
  double largest = 0, worst = 0;
  for (std::int32_t j = 0; j < length(); ++j) {
    largest = std::fmax(largest, std::fabs(x[j]));
    worst = std::fmax(worst, std::fabs(z[j] - x[j]));
  }
  EXPECT_LT(worst / largest, 2e-15);
}

INSTANTIATE_TEST_SUITE_P(UpTo2To18, TransformRoundTrip, testing::Range(1, 19), length_name);

class TransformSquaring : public TransformAccuracy {};

// Balanced words of 21 bits (|v| < 2^20), the size the command uses, before
// weighting, in a transform of 4096 words: every output must round to the
// exact integer.
TEST_P(TransformSquaring, SquaregIsTheExactCyclicSelfConvolutionAfterRounding) {
  const transform_length scope(length());
  std::mt19937_64 random(3000 + GetParam());
  std::uniform_int_distribution<std::int64_t> digit(-(1 << 20) + 1, (1 << 20) - 1);
  std::vector<std::int64_t> v(length());
  for (auto& d : v) d = digit(random);
  const std::vector<std::int64_t> w = cyclic_self_convolution(v);

  std::vector<double> z = bit_reversed(std::vector<double>(v.begin(), v.end()));
  tarvo::squareg(z.data());
  const std::vector<double> got = bit_reversed(z);
  double worst = 0;
  for (std::int32_t t = 0; t < length(); ++t) {
    worst = std::fmax(worst, std::fabs(got[t] - static_cast<double>(w[t])));
    ASSERT_EQ(std::llround(got[t]), w[t]) << "sample " << t;
  }
  RecordProperty("largest_rounding_distance", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(UpTo4096, TransformSquaring, testing::Range(1, 13), length_name);

}  // namespace
