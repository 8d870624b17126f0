// Digit sizes, bit positions and weights of the residue layout, and the
// exact zero test.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/engine.h"
#include "layout/words.h"
#include "support/exact.h"

namespace {

using tarvo_test::residue_value;
using tarvo_test::word_positions;

// Checks how a run for exponent q lays q bits out over n words: sizes, positions, weights, the
// zero test and checksums of the tables. Cases call set_up_run, read the shared tarvo globals it
// fills, then tear the run down, so n and the tables hold only in between. TearDown releases a run
// that a test leaves behind, and so must also accept a call after the test's own tear-down.
class Layout : public testing::Test {
 protected:
  void TearDown() override { tarvo::tear_down_run(); }

  // Bits of every word by the word-size rule.
  static std::vector<int> word_bits() {
    // r is j * b modulo n; the mask can stand for the remainder because n is a power of two. For q
    // = 5 (n = 2, b = 1) r runs 0, 1, and the bases 8 and 4 give 3 and 2 bits.
    std::vector<int> bits(tarvo::n);
    std::int32_t r = 0;
    for (std::int32_t j = 0; j < tarvo::n; ++j) {
      bits[j] = std::ilogb(tarvo::word_base(j, r));
      r = (r + tarvo::b) & tarvo::nm;
    }
    return bits;
  }
};

TEST_F(Layout, DigitSizeParameters) {
  const struct {
    std::int32_t q, n, b, c;
    double low;
  } cases[] = {{5, 2, 1, 1, 4.0}, {89, 4, 1, 3, 4194304.0}, {127, 8, 7, 1, 32768.0},
               {521, 32, 9, 23, 65536.0}};
  // b is q mod n and c is n - b: 521 = 16 * 32 + 9 gives b = 9, c = 23 and low = 2^16. Powers of
  // two have exact reciprocals, so equality is a fair test.
  for (const auto& e : cases) {
    tarvo::set_up_run(e.q);
    EXPECT_EQ(tarvo::n, e.n) << e.q;
    EXPECT_EQ(tarvo::b, e.b) << e.q;
    EXPECT_EQ(tarvo::c, e.c) << e.q;
    EXPECT_EQ(tarvo::low, e.low) << e.q;
    EXPECT_EQ(tarvo::high, 2.0 * e.low) << e.q;
    EXPECT_EQ(tarvo::lowinv, 1.0 / e.low) << e.q;
    EXPECT_EQ(tarvo::highinv, 0.5 / e.low) << e.q;
    tarvo::tear_down_run();
  }
}

// Word j starts at q * j / n rounded up: for q = 89 and n = 4, 22.25, 44.5 and 66.75 give 23, 45
// and 67.
TEST_F(Layout, WordSizesFollowTheBitPositions) {
  const struct {
    std::int32_t q;
    std::vector<int> bits;
    std::vector<std::int64_t> positions;
  } cases[] = {
      {5, {3, 2}, {0, 3}},
      {89, {23, 22, 22, 22}, {0, 23, 45, 67}},
      {127, {16, 16, 16, 16, 16, 16, 16, 15}, {0, 16, 32, 48, 64, 80, 96, 112}},
  };
  for (const auto& e : cases) {
    tarvo::set_up_run(e.q);
    EXPECT_EQ(word_bits(), e.bits) << e.q;
    EXPECT_EQ(word_positions(e.q), e.positions) << e.q;
    tarvo::tear_down_run();
  }
}

TEST_F(Layout, WordsFillTheExponentExactlyForEveryLayout) {
  // 521 has nine long words; 64 and 4096 are multiples of their length.
  for (std::int32_t q : {3, 5, 48, 49, 64, 127, 128, 521, 607, 3217, 4096, 86243}) {
    tarvo::set_up_run(q);
    const std::vector<int> bits = word_bits();
    const std::vector<std::int64_t> e = word_positions(q);
    EXPECT_EQ(std::accumulate(bits.begin(), bits.end(), 0), q) << q;
    // The last word is left out here; the sum above already fixes its end at q.
    for (std::int32_t j = 0; j + 1 < tarvo::n; ++j) EXPECT_EQ(e[j] + bits[j], e[j + 1]) << q;
    if (q == 521) {
      EXPECT_EQ(std::count(bits.begin(), bits.end(), 17), 9);
    }
    tarvo::tear_down_run();
  }
}

// Rounding the position up keeps the exponent in [0, 1) and the weight in [1, 2): word 1 of q = 5
// has 2^(3 - 2.5), about 1.414. The inverse weight is compared exactly because it must be the
// rounded reciprocal of the stored weight.
TEST_F(Layout, WeightsAreFractionalPowersOfTwo) {
  for (std::int32_t q : {5, 89, 127, 521, 3217}) {
    tarvo::set_up_run(q);
    const std::vector<std::int64_t> e = word_positions(q);
    for (std::int32_t j = 0; j < tarvo::n; ++j) {
      // two_to_phi[j] = 2^(e_j - q j / n)
      const double exact = std::exp2(static_cast<double>(e[j]) -
                                     static_cast<double>(q) * j / static_cast<double>(tarvo::n));
      EXPECT_NEAR(tarvo::two_to_phi[j], exact, 4e-16 * exact) << q << " word " << j;
      EXPECT_EQ(tarvo::two_to_minusphi[j], 1.0 / tarvo::two_to_phi[j]);
    }
    EXPECT_EQ(tarvo::two_to_phi[0], 1.0);
    tarvo::tear_down_run();
  }
}

TEST_F(Layout, ExactMultiplesOfTheLengthUseEqualWordsAndUnitWeights) {
  for (std::int32_t q : {2, 4, 64, 96, 4096}) {
    tarvo::set_up_run(q);
    // ASSERT leaves the test at once if b is not 0; TearDown then releases the run.
    ASSERT_EQ(tarvo::b, 0) << q;
    const std::vector<int> bits = word_bits();
    for (std::int32_t j = 0; j < tarvo::n; ++j) {
      EXPECT_EQ(bits[j], q / tarvo::n) << q;
      EXPECT_EQ(tarvo::two_to_phi[j], 1.0) << q;
      EXPECT_EQ(tarvo::two_to_minusphi[j], 1.0) << q;
    }
    tarvo::tear_down_run();
  }
}

// ln 2 is passed in rounded, so a result built on it could miss by a last bit; ldexp gives the
// exact power.
TEST(DigitBase, IsExactForEveryWidth) {
  const double ln2 = std::log(2.0);
  for (std::int32_t bits = 0; bits <= 31; ++bits)
    EXPECT_EQ(tarvo::digit_base(bits, ln2), std::ldexp(1.0, bits)) << bits;
}

class ZeroTest : public Layout {
 protected:
  // n is known only after set-up, so the words are padded with zeros here. Each call has its own
  // run, which lets one test mix exponents.
  int zero(std::int32_t q, std::vector<double> words) {
    tarvo::set_up_run(q);
    words.resize(tarvo::n, 0.0);
    const int result = tarvo::iszero(words.data());
    // The verdict must agree with the value the words stand for.
    EXPECT_EQ(result, residue_value(words.data(), q) == 0 ? 1 : 0) << q;
    tarvo::tear_down_run();
    return result;
  }
};

// Any multiple of 2^q - 1 counts as zero and words may be negative, so looking for all-zero words
// alone would miss {7, 3} and {1, -4}.
TEST_F(ZeroTest, DecidesTheValueModuloTheMersenneNumber) {
  EXPECT_EQ(zero(5, {0, 0}), 1);
  EXPECT_EQ(zero(5, {1, 0}), 0);
  EXPECT_EQ(zero(5, {-1, 0}), 0);   // -1 is not 0 modulo 31
  EXPECT_EQ(zero(5, {0, -1}), 0);
  EXPECT_EQ(zero(5, {7, 3}), 1);    // 7 + 3 * 8 = 31
  EXPECT_EQ(zero(5, {-8, 1}), 1);   // -8 + 8
  EXPECT_EQ(zero(5, {1, -4}), 1);   // 1 - 32 = -31
  EXPECT_EQ(zero(5, {-4, 2}), 0);   // 12
  EXPECT_EQ(zero(3, {-3, -1}), 1);  // -7, the last residue for q = 3
  EXPECT_EQ(zero(3, {-3, 0}), 0);
}

TEST_F(ZeroTest, WordsThatAreNoIntegersAreNotZero) {
  tarvo::set_up_run(89);
  // 0.4999 would pass for zero if it were rounded first. 0x1p60 is an integer, but in word 2, at
  // bit 45, it stands for 2^105, which is 2^16 modulo 2^89 - 1.
  for (double odd : {0.4999, -1.4, 0x1p60, std::nan(""), HUGE_VAL}) {
    std::vector<double> words(tarvo::n, 0.0);
    words[2] = odd;
    EXPECT_EQ(tarvo::iszero(words.data()), 0) << odd;
  }
}

TEST_F(ZeroTest, RecognisesTheMersenneNumberItselfInEveryLayout) {
  for (std::int32_t q : {5, 64, 89, 521, 4096}) {
    tarvo::set_up_run(q);
    std::vector<double> all_ones(tarvo::n);
    std::int32_t r = 0;
    for (std::int32_t j = 0; j < tarvo::n; ++j) {
      all_ones[j] = tarvo::word_base(j, r) - 1.0;
      r = (r + tarvo::b) & tarvo::nm;
    }
    std::vector<double> minus_one(tarvo::n, 0.0);
    minus_one[0] = -1.0;
    std::vector<double> carried = all_ones;  // 2^q - 1 + 2^(e_1) - 2^(e_1)
    // The base of word 0 is the place value of word 1, so the value stays: for q = 5, {7, 3}
    // becomes {15, 2}, and 15 + 2 * 8 = 31.
    carried[0] += tarvo::word_base(0, 0);
    carried[1] -= 1.0;
    tarvo::tear_down_run();
    EXPECT_EQ(zero(q, all_ones), 1) << q;
    EXPECT_EQ(zero(q, minus_one), 0) << q;
    EXPECT_EQ(zero(q, carried), 1) << q;
  }
}

}  // namespace

namespace {

// The printed errors depend on the last bit of every table entry, and so on
// this platform's cos, sin and exp: pinned here, a platform whose functions
// differ in a last bit fails this test rather than printing other figures.
std::uint32_t crc_of(const double* values) {
  // The checksum runs over the raw bytes of n doubles, so the run that built the table must still
  // be set up.
  const auto* bytes = reinterpret_cast<const Bytef*>(values);
  return static_cast<std::uint32_t>(
      crc32(0L, bytes, static_cast<uInt>(tarvo::n * sizeof(double))));
}

TEST(Tables, AreTheOnesTheFiguresWerePinnedOn) {
  const struct {
    std::int32_t q;
    std::uint32_t cn, sn, phi, minusphi;
  } cases[] = {
      {521, 0xb57e1ba9, 0x702c0dc2, 0x392f0dbd, 0xe31dc86e},
      {44497, 0xdfde8196, 0xc837d7fc, 0x241d8f4a, 0x417d0c60},
      {1257787, 0x56bf7980, 0x3d81b379, 0xb7c1d026, 0x2719001f},
      {20996011, 0x7f6b10a7, 0x52f4088b, 0x2ff12dba, 0x3b7dc11f},
  };
  for (const auto& c : cases) {
    tarvo::set_up_run(c.q);
    const char* differs =
        "differs from the one the printed figures were pinned on: this platform's cos, sin or "
        "exp round differently, and its maxerr figures may differ";
    // EXPECT goes on after a mismatch, so one run of the test names every table that differs.
    EXPECT_EQ(crc_of(tarvo::cn), c.cn) << "q = " << c.q << ": cn " << differs;
    EXPECT_EQ(crc_of(tarvo::sn), c.sn) << "q = " << c.q << ": sn " << differs;
    EXPECT_EQ(crc_of(tarvo::two_to_phi), c.phi) << "q = " << c.q << ": two_to_phi " << differs;
    EXPECT_EQ(crc_of(tarvo::two_to_minusphi), c.minusphi)
        << "q = " << c.q << ": two_to_minusphi " << differs;
    tarvo::tear_down_run();
  }
}

}  // namespace
