// The transform tables, and the cases of the transforms and of the squaring
// whose results are known exactly, down to the last bit. Where rounding
// happens on such an input, the case is picked so that a different grouping
// of the same operations gives different bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/transform_fixture.h"
#include "plain/transform.h"

namespace {

using tarvo_test::bit_reversed;
using tarvo_test::reverse_bits;
using tarvo_test::transform_length;

using routine = void (*)(double*);

constexpr double r = 0.7071067811865476;   // sqrt(2)/2 in doubles
constexpr double m = 1.4142135623730951;   // sqrt(2) in doubles
constexpr double pi = 3.141592653589793;   // the double nearest to pi

// Runs `step` on a copy of `z`, with the tables built for z's length.
std::vector<double> run(routine step, std::vector<double> z) {
  const transform_length length(static_cast<std::int32_t>(z.size()));
  step(z.data());
  return z;
}

std::vector<double> unit(std::int32_t length, std::int32_t position) {
  std::vector<double> z(length, 0.0);
  z[position] = 1.0;
  return z;
}

struct exact_case {
  const char* what;
  routine step;
  std::vector<double> in;
  std::vector<double> out;
};

// -------------------------------------------------------------- the tables

TEST(TransformTables, PermuteIsTheBitReversalOfTheSmallLengths) {
  const std::vector<std::vector<std::int32_t>> expected = {
      {0, 1},
      {0, 2, 1, 3},
      {0, 4, 2, 6, 1, 5, 3, 7},
      {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}};
  for (const auto& want : expected) {
    const transform_length length(static_cast<std::int32_t>(want.size()));
    EXPECT_EQ(std::vector<std::int32_t>(tarvo::permute, tarvo::permute + tarvo::n), want);
  }
}

TEST(TransformTables, PermuteIsTheBitReversalAndAnInvolutionAtEveryLength) {
  for (std::int32_t length = 2; length <= (1 << 20); length *= 2) {
    const transform_length scope(length);
    std::int32_t wrong = 0, not_involution = 0;
    for (std::int32_t i = 0; i < length; ++i) {
      wrong += tarvo::permute[i] != reverse_bits(i, length);
      not_involution += tarvo::permute[tarvo::permute[i]] != i;
    }
    EXPECT_EQ(wrong, 0) << "n = " << length;
    EXPECT_EQ(not_involution, 0) << "n = " << length;
  }
}

TEST(TransformTables, CosinesAndSinesGoRoundTheCircleWithTheHalfTurnAtTheDoublePi) {
  for (std::int32_t length = 2; length <= (1 << 16); length *= 2) {
    const transform_length scope(length);
    SCOPED_TRACE(length);
    EXPECT_EQ(tarvo::cn[0], 1.0);
    EXPECT_EQ(tarvo::sn[0], 0.0);
    // The angle of index n/2 is exactly the double pi, whose sine is not 0;
    // read through a volatile so the library computes it, as for the table.
    const volatile double half_turn = pi;
    EXPECT_EQ(tarvo::cn[length / 2], std::cos(half_turn));
    EXPECT_EQ(tarvo::sn[length / 2], std::sin(half_turn));
    // Positive sine, cosine in cn: checked against the exact angle, which
    // differs from the double angle by well under 1e-15.
    const long double turn = 6.283185307179586476925286766559L / length;
    double worst = 0.0;
    for (std::int32_t j = 0; j < length; ++j) {
      worst = std::fmax(worst, static_cast<double>(std::fabs(tarvo::cn[j] - std::cos(turn * j))));
      worst = std::fmax(worst, static_cast<double>(std::fabs(tarvo::sn[j] - std::sin(turn * j))));
    }
    EXPECT_LT(worst, 1e-15);
  }
}

// Transforms of length 8 or less read no table entry, longer ones none from
// 3n/8 on: poisoning those entries must leave every bit of a squaring pass.
TEST(TransformTables, EntriesTheTransformsDoNotReadHaveNoInfluence) {
  std::mt19937_64 random(3);
  std::uniform_int_distribution<int> digit(-1000, 1000);
  for (std::int32_t length = 2; length <= (1 << 12); length *= 2) {
    const transform_length scope(length);
    std::vector<double> signal(length);
    for (double& v : signal) v = digit(random);
    std::vector<double> clean = signal;
    tarvo::squareg(clean.data());

    const std::int32_t first_unread = length <= 8 ? 0 : 3 * length / 8;
    for (std::int32_t j = first_unread; j < length; ++j) {
      tarvo::cn[j] = std::numeric_limits<double>::quiet_NaN();
      tarvo::sn[j] = std::numeric_limits<double>::quiet_NaN();
    }
    std::vector<double> poisoned = signal;
    tarvo::squareg(poisoned.data());
    EXPECT_EQ(poisoned, clean) << "n = " << length;
  }
}

// ------------------------------------------------- exact cases, small n

// Each expected array is the exact result, unless its comment says where a
// rounding enters.
TEST(TransformExact, SmallLengthsGiveTheirClosedForms) {
  const double eps = std::ldexp(1.0, -53);  // half the spacing of doubles at 1
  const double tiny = eps / 2;
  const std::vector<exact_case> cases = {
      {"forward n=2: (x0 + x1, x0 - x1)", tarvo::fft_real_to_hermitian, {7, -3}, {4, 10}},
      // Input (x0, x2, x1, x3) -> ((x0+x2) + (x3+x1), x0-x2, (x0+x2) - (x3+x1), x3-x1).
      {"forward n=4", tarvo::fft_real_to_hermitian, {5, -2, 11, 7}, {21, 7, -15, -4}},
      // x1 = x3 = 2^-54: their sum is formed first and is exact, so X2 is
      // exactly 1 - 2^-53; taking them off one at a time would round to 1.
      // X0 = 1 + 2^-53 is a tie and rounds to the even 1.
      {"forward n=4, the odd samples summed first", tarvo::fft_real_to_hermitian,
       {1, 0, tiny, tiny}, {1, 1, 1 - eps, 0}},
      // x1 = 3, x3 = 5: the factor sqrt(2)/2 meets the exact sums 8 and -2 once,
      // giving X1 = -2r - 8ri and X3 = 2r - 8ri correctly rounded; 3r - 5r
      // would not be -2r.
      {"forward n=8, one product by r per sum", tarvo::fft_real_to_hermitian,
       bit_reversed({0, 3, 0, 5, 0, 0, 0, 0}), {8, -2 * r, 0, 2 * r, -8, -8 * r, 2, -8 * r}},
      // x1 = 1, x3 = 2^-53: 1 + 2^-53 rounds to 1 before the product, so
      // Im X1 is exactly -r, correctly rounded; r + 2^-53 r would round up.
      {"forward n=8, the sum rounded before the product by r", tarvo::fft_real_to_hermitian,
       bit_reversed({0, 1, 0, eps, 0, 0, 0, 0}), {1, r - eps, 0, eps - r, -1, -r, eps - 1, -r}},
      {"inverse n=2", tarvo::fftinv_hermitian_to_real, {5, 1}, {3, 2}},
      // The Hermitian array of (1, 2, 3, 4), which comes back bit-reversed.
      {"inverse n=4", tarvo::fftinv_hermitian_to_real, {10, -2, -2, 2}, {1, 3, 2, 4}},
      // Im X1 = 2^-54: the exact sample x1 = (1 - 2^-53)/4 is a double, but
      // the doubled Im X1 leaves in two roundings, (1 - 2^-54) - 2^-54, and
      // each falls back to 1: every sample is 1/4.
      {"inverse n=4, the doubled term as two subtractions", tarvo::fftinv_hermitian_to_real,
       {1, 0, 0, tiny}, {0.25, 0.25, 0.25, 0.25}},
      // Re X3 = 3, Im X1 = 5: the factor sqrt(2) meets the exact 3 + 5 and
      // 3 - 5 once, so x1, x5, x3, x7 are correctly rounded multiples of it.
      {"inverse n=8, one product by m per sum", tarvo::fftinv_hermitian_to_real,
       {0, 0, 0, 3, 0, 0, 0, 5}, bit_reversed({0.75, -m, -1.25, -m / 4, -0.75, m, 1.25, m / 4})},
      // Re X3 = 1, Im X1 = 2^-53: 1 + 2^-53 rounds to 1 before the product
      // by m; m + 2^-53 m would round up. Every sample is correctly rounded.
      {"inverse n=8, the sum rounded before the product by m", tarvo::fftinv_hermitian_to_real,
       {0, 0, 0, 1, 0, 0, 0, eps},
       bit_reversed({0.25, -m / 8, -eps / 4, (m - 2 * eps) / 8, -0.25, m / 8, eps / 4,
                     (2 * eps - m) / 8})},
      {"square_hermitian n=2", tarvo::square_hermitian, {3, -5}, {9, 25}},
      {"square_hermitian n=4: X1 = -2 + 2i squares to -8i", tarvo::square_hermitian,
       {10, -2, -2, 2}, {100, -0.0, 4, -8}},
      // X1 = (1 + 2^-30) + i: (a + b)(a - b) is exactly 2^-29 + 2^-60,
      // where a*a - b*b would lose the 2^-60.
      {"square_hermitian n=4, real part as (a + b)(a - b)", tarvo::square_hermitian,
       {0, 1 + std::ldexp(1.0, -30), 0, 1},
       {0, std::ldexp(1.0, -29) + std::ldexp(1.0, -60), 0, 2 + std::ldexp(1.0, -29)}},
      {"squareg n=2: (1, 2) -> (1 + 4, 2*1*2)", tarvo::squareg, {1, 2}, {5, 4}},
      // (1, 2, 3, 4) bit-reversed squares to (26, 28, 26, 20) bit-reversed.
      {"squareg n=4", tarvo::squareg, {1, 3, 2, 4}, {26, 26, 28, 20}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.step, c.in), c.out) << c.what;
  }
}

// n = 16 is the first length with twiddled butterflies. a cos(pi/8) +
// b sin(pi/8) comes out of exactly one of them: forward as Re X1 from
// x1 = a, x5 = -b, and inverse as 8 x1 (element 8) from Re X1 = a,
// Re X3 = b. The two products must each be rounded before they are added. This file
// is compiled without contraction, so `a * c1 + b * s1` rounds three times.
TEST(TransformExact, TwiddledButterfliesRoundBothProductsBeforeAdding) {
  const transform_length scope(16);
  const double c1 = tarvo::cn[1], s1 = tarvo::sn[1];
  const double pairs[][2] = {{3, 1}, {5, 7}, {6, 5}, {1, 1}};
  for (const auto& pair : pairs) {
    const double a = pair[0], b = pair[1];
    const double rounded_sum = a * c1 + b * s1;
    std::vector<double> x(16, 0.0);
    x[1] = a;
    x[5] = -b;
    std::vector<double> z = bit_reversed(x);
    tarvo::fft_real_to_hermitian(z.data());
    EXPECT_EQ(z[1], rounded_sum) << "forward, a = " << a << ", b = " << b;

    std::vector<double> h(16, 0.0);
    h[1] = a;
    h[3] = b;
    tarvo::fftinv_hermitian_to_real(h.data());
    EXPECT_EQ(h[8], rounded_sum / 8) << "inverse, a = " << a << ", b = " << b;
  }
}

TEST(TransformExact, SquaringHermitianLeavesTheNegativeZeroOfZeroTimesMinusFour) {
  const std::vector<double> z = run(tarvo::square_hermitian, {10, -2, -2, 2});
  EXPECT_EQ(z[1], 0.0);
  EXPECT_TRUE(std::signbit(z[1]));
}

// (a + ib)(c + id) as a c - b d and a d + b c; the real elements alone.
TEST(TransformExact, MultiplyingHermitianArraysTakesTheComplexProductPointByPoint) {
  const transform_length scope(4);
  std::vector<double> z = {3, 2, -5, 7}, w = {-4, 6, 9, -1};
  const std::vector<double> w_before = w;
  tarvo::multiply_hermitian(z.data(), w.data());
  // X1 = 2 + 7i times 6 - i: 12 + 7 + (-2 + 42)i.
  EXPECT_EQ(z, (std::vector<double>{-12, 19, -45, 40}));
  EXPECT_EQ(w, w_before);
}

// With w = z the imaginary part a b + b a is the squaring's b (2 a), bit for
// bit, while the real part a a - b b rounds where (a + b)(a - b) does not:
// a = 1 + 2^-30, b = 1 gives 2^-29 against 2^-29 + 2^-60.
TEST(TransformExact, MultiplyingAnArrayByItselfDiffersFromSquaringInTheRealPartAlone) {
  const transform_length scope(4);
  const double a = 1 + std::ldexp(1.0, -30), b = 1;
  std::vector<double> product = {3, a, 0, b}, square = product;
  tarvo::multiply_hermitian(product.data(), product.data());
  tarvo::square_hermitian(square.data());
  EXPECT_EQ(product[1], std::ldexp(1.0, -29));
  EXPECT_EQ(square[1], std::ldexp(1.0, -29) + std::ldexp(1.0, -60));
  EXPECT_EQ(product[3], square[3]);
  EXPECT_EQ(product[0], 9.0);
  EXPECT_EQ(square[0], 9.0);
}

// (1, 2, 3, 4) and (5, 6, 7, 8), both in bit-reversed order, convolve
// cyclically to (66, 68, 66, 60), returned in the same order; w is left as
// its transform.
TEST(TransformExact, MultiplygConvolvesTwoSignals) {
  const transform_length scope(4);
  std::vector<double> z = {1, 3, 2, 4}, w = {5, 7, 6, 8};
  std::vector<double> w_transform = w;
  tarvo::fft_real_to_hermitian(w_transform.data());
  tarvo::multiplyg(z.data(), w.data());
  EXPECT_EQ(z, (std::vector<double>{66, 66, 68, 60}));
  EXPECT_EQ(w, w_transform);
}

// ------------------------------------------------ exact cases, every n

class TransformEveryLength : public testing::TestWithParam<int> {
 protected:
  std::int32_t length() const { return std::int32_t{1} << GetParam(); }
};

TEST_P(TransformEveryLength, ForwardOfAllOnesIsNAtZeroAndZeroElsewhere) {
  std::vector<double> want(length(), 0.0);
  want[0] = length();
  EXPECT_EQ(run(tarvo::fft_real_to_hermitian, std::vector<double>(length(), 1.0)), want);
}

TEST_P(TransformEveryLength, ForwardOfTheUnitImpulseIsOneOnTheRealHalf) {
  std::vector<double> want(length(), 0.0);
  for (std::int32_t k = 0; k <= length() / 2; ++k) want[k] = 1.0;
  EXPECT_EQ(run(tarvo::fft_real_to_hermitian, unit(length(), 0)), want);
}

// x1 = 1 gives X1 = cos(2 pi/n) - i sin(2 pi/n). On its way it is only ever
// multiplied by 1 or 0, so the two elements hold exactly the table values
// (-1 alone for n = 2, 0 and -1 for n = 4, r and -r for n = 8).
TEST_P(TransformEveryLength, ForwardOfTheSignalX1IsTheFirstTwiddleWithNegativeSine) {
  const transform_length scope(length());
  std::vector<double> z = unit(length(), reverse_bits(1, length()));
  tarvo::fft_real_to_hermitian(z.data());
  if (length() == 2) {
    EXPECT_EQ(z[1], -1.0);
  } else if (length() == 4) {
    EXPECT_EQ(z[1], 0.0);
    EXPECT_EQ(z[3], -1.0);
  } else if (length() == 8) {
    EXPECT_EQ(z[1], r);
    EXPECT_EQ(z[7], -r);
  } else {
    EXPECT_EQ(z[1], tarvo::cn[1]);
    EXPECT_EQ(z[length() - 1], -tarvo::sn[1]);
  }
}

TEST_P(TransformEveryLength, InverseOfX0IsTheConstantOneOverN) {
  const std::vector<double> want(length(), 1.0 / length());
  EXPECT_EQ(run(tarvo::fftinv_hermitian_to_real, unit(length(), 0)), want);
}

// (-1)^t in bit-reversed order: even samples first.
TEST_P(TransformEveryLength, InverseOfTheMiddleElementIsTheAlternatingSignal) {
  std::vector<double> want(length(), 1.0 / length());
  for (std::int32_t j = length() / 2; j < length(); ++j) want[j] = -1.0 / length();
  EXPECT_EQ(run(tarvo::fftinv_hermitian_to_real, unit(length(), length() / 2)), want);
}

TEST_P(TransformEveryLength, SquaringAllOnesGivesNEverywhereAndTheImpulseStays) {
  EXPECT_EQ(run(tarvo::squareg, std::vector<double>(length(), 1.0)),
            std::vector<double>(length(), static_cast<double>(length())));
  EXPECT_EQ(run(tarvo::squareg, unit(length(), 0)), unit(length(), 0));
}

// All ones times the unit impulse, either way round: all ones.
TEST_P(TransformEveryLength, MultiplyingByTheImpulseKeepsTheSignal) {
  const transform_length scope(length());
  std::vector<double> ones(length(), 1.0), impulse = unit(length(), 0);
  tarvo::multiplyg(ones.data(), impulse.data());
  EXPECT_EQ(ones, std::vector<double>(length(), 1.0));
  ones.assign(length(), 1.0);
  impulse = unit(length(), 0);
  tarvo::multiplyg(impulse.data(), ones.data());
  EXPECT_EQ(impulse, std::vector<double>(length(), 1.0));
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, TransformEveryLength, testing::Range(1, 17),
                         [](const testing::TestParamInfo<int>& info) {
                           return "n" + std::to_string(1 << info.param);
                         });

// Sample 7 squared lands on sample 14 mod 8 = 6, which is element 3.
TEST(TransformExact, SquaringWrapsAroundTheEndOfTheSignal) {
  const std::vector<double> z = run(tarvo::squareg, unit(8, 7));
  for (std::int32_t j = 0; j < 8; ++j) {
    EXPECT_NEAR(z[j], j == 3 ? 1.0 : 0.0, 1e-15) << "element " << j;
  }
}

}  // namespace
