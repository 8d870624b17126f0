// Rounding and carrying, balancing, the range check and one squaring step,
// on the q = 5 layout (word 0 of base 8, word 1 of base 4).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine.h"
#include "plain/residue.h"
#include "support/exact.h"

namespace {

// The set-up gives two words with value x0 + 8 x1 modulo 31, so a carry out of word 1 has weight
// 2^5 = 1 and returns to word 0 unchanged. The tests' arrays of two doubles rely on this length.
class FiveBitResidue : public testing::Test {
 protected:
  void SetUp() override { tarvo::set_up_run(5); }
  void TearDown() override { tarvo::tear_down_run(); }
};

// The returned error counts only rounding that increases the magnitude: 2.6 to 3 reports 0.4,
// while 2.4 to 2 reports 0.
TEST_F(FiveBitResidue, AddsignalRoundsHalvesAwayFromZeroAndMeasuresTheUpwardRounding) {
  const struct {
    double before, after, error;
  } cases[] = {{2.5, 3, 0.5},   {-2.5, -3, 0.5}, {2.6, 3, 0.4},  {-2.6, -3, 0.4},
               {2.4, 2, 0.0},   {-2.4, -2, 0.0}, {0.5, 1, 0.5},  {-0.5, -1, 0.5},
               {-0.4, 0, 0.0},  {-0.0, 0, 0.0}};
  for (const auto& c : cases) {
    double x[2] = {c.before, 0.0};
    EXPECT_NEAR(tarvo::addsignal(x), c.error, 1e-15) << c.before;
    EXPECT_EQ(x[0], c.after) << c.before;
    EXPECT_EQ(x[1], 0.0) << c.before;
  }
}

TEST_F(FiveBitResidue, AddsignalCarriesAroundTheTopWord) {
  // 37 = 1 + 9 * 4 in word 1; the carry 9 wraps into word 0 (digit 1, carry
  // 1) and ends in word 1: 37 * 2^3 = 296 = 17 = 1 + 2 * 2^3 modulo 31.
  double x[2] = {0.0, 37.3};
  EXPECT_EQ(tarvo::addsignal(x), 0.0);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 2.0);
}

// Digits keep their sign and may reach one below the base, 7 and 3 here; bringing them within half
// the base is left to patch.
TEST_F(FiveBitResidue, AddsignalKeepsIntegersThatAreAlreadyDigits) {
  for (const auto& words : std::vector<std::vector<double>>{{7, 3}, {-7, -3}, {0, 0}, {5, -2}}) {
    std::vector<double> x = words;
    EXPECT_EQ(tarvo::addsignal(x.data()), 0.0);
    EXPECT_EQ(x, words);
  }
}

TEST_F(FiveBitResidue, AddsignalReportsAValueThatIsNotFiniteAsAFailedStep) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL}) {
    double x[2] = {1.2, bad};
    // A NaN result would fail this comparison too, so the error must come back as a number or an
    // infinity.
    EXPECT_GE(tarvo::addsignal(x), 0.5) << bad;
    EXPECT_EQ(x[0], 1.0);
  }
}

// A positive word at half its base goes to the negative end and carries 1. So 12 leaves -4 and
// carries 2, word 1 turns 2 into -2 and carries 1, and word 0 ends at -3: -3 - 16 = -19 = 12
// modulo 31.
TEST_F(FiveBitResidue, PatchBalancesEveryWordAndKeepsTheValue) {
  const struct {
    double before0, before1, after0, after1;
  } cases[] = {{4, 0, -4, 1},  {-4, 0, -4, 0}, {12, 0, -3, -2}, {-12, 0, 4, -2},
               {16, 0, 1, -2}, {0, 2, 1, -2},  {0, -2, 0, -2},  {0, -6, -2, 2},
               {0, 7, 2, -1},  {3, 1, 3, 1}};
  for (const auto& c : cases) {
    double x[2] = {c.before0, c.before1};
    const mpz_class value = tarvo_test::residue_value(x, 5);
    tarvo::patch(x);
    EXPECT_EQ(x[0], c.after0) << c.before0 << ", " << c.before1;
    EXPECT_EQ(x[1], c.after1) << c.before0 << ", " << c.before1;
    EXPECT_EQ(tarvo_test::residue_value(x, 5), value);
  }
}

TEST_F(FiveBitResidue, CheckBalancedAcceptsBothLimits) {
  // Both ends pass, since patch itself can leave either one: 4 becomes -4, and -12 becomes 4, -2.
  for (const auto& words : std::vector<std::vector<double>>{{4, -2}, {-4, 2}, {0, 0}}) {
    tarvo::check_balanced(words.data());
  }
}

using FiveBitResidueDeathTest = FiveBitResidue;

// The check ends the process, so each case runs in a child process, which must exit with code 20
// and print the message on stderr.
TEST_F(FiveBitResidueDeathTest, CheckBalancedEndsTheRunOnePastALimit) {
  const char* message =
      "Assertion \\(\\(\\*ptrx<=limit\\)&&\\(\\*ptrx>=-limit\\)\\) failed in file patch\\.cpp at "
      "line [0-9]+\n\nAbnormal program termination\n";
  for (const auto& words : std::vector<std::vector<double>>{{5, 0}, {-5, 0}, {0, 3}, {0, -3}}) {
    EXPECT_EXIT(tarvo::check_balanced(words.data()), testing::ExitedWithCode(20), message);
  }
}

TEST_F(FiveBitResidue, OneSquaringOfFour) {
  double x[2] = {4.0, 0.0};
  EXPECT_EQ(tarvo::tarvo_square(x), 0.0);
  EXPECT_EQ(x[0], 1.0);  // 1 - 2 * 8 = -15 = 16 modulo 31
  EXPECT_EQ(x[1], -2.0);
  // Zero stays zero because tarvo_square does not subtract the 2 of the recurrence.
  double zeros[2] = {0.0, 0.0};
  EXPECT_EQ(tarvo::tarvo_square(zeros), 0.0);
  EXPECT_EQ(zeros[0], 0.0);
  EXPECT_EQ(zeros[1], 0.0);
}

// 4 times 16 (1 - 2 * 8) is 64 = 2 modulo 31; 4 times itself is the squaring's
// 16; the second factor is left alone.
TEST_F(FiveBitResidue, OneMultiplicationOfFour) {
  double x[2] = {4.0, 0.0};
  const double sixteen[2] = {1.0, -2.0};
  // The word products are 4 and -8; -8 is -2 times base 4, and that carry wraps round to leave 4 -
  // 2 = 2.
  EXPECT_EQ(tarvo::tarvo_multiply(x, sixteen), 0.0);
  EXPECT_EQ(x[0], 2.0);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_EQ(sixteen[0], 1.0);
  EXPECT_EQ(sixteen[1], -2.0);
  double four[2] = {4.0, 0.0};
  // Both arguments are the same array, so the product overwrites its own second factor.
  EXPECT_EQ(tarvo::tarvo_multiply(four, four), 0.0);
  EXPECT_EQ(four[0], 1.0);
  EXPECT_EQ(four[1], -2.0);
}

}  // namespace
