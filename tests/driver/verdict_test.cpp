// The command end to end: progress lines, verdicts and the time line.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/command.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::run_tarvo;

// Runs the command and compares its output line by line: a quiet run prints a verdict and a time,
// others put q - 2 progress lines before them. The time must fit one of two forms as a whole line:
// seconds with six decimals, or whole minutes and seconds.
const std::regex time_line("time  : ([0-9]+\\.[0-9]{6} s|[0-9]+ mn [0-9]+ s)");

// Runs `tarvo q QUIET` and returns its verdict line after checking the rest.
std::string verdict_of(int q) {
  const auto result = run_tarvo({std::to_string(q), "QUIET"});
  EXPECT_EQ(result.status, 0) << q << ": " << result.err;
  EXPECT_EQ(result.err, "") << q;
  const auto lines = lines_of(result.out);
  // Guards the indexing below. ASSERT_EQ cannot stand here, since it returns without a value; the
  // empty string makes the caller's comparison fail too.
  if (lines.size() != 2) {
    ADD_FAILURE() << q << ": " << result.out;
    return "";
  }
  EXPECT_TRUE(std::regex_match(lines[1], time_line)) << lines[1];
  return lines[0];
}

TEST(Verdict, EveryMersennePrimeExponentUpTo4423IsPrime) {
  for (int q : {2, 3, 5, 7, 13, 17, 19, 31, 61, 89, 107, 127, 521, 607, 1279, 2203, 2281, 3217,
                4253, 4423}) {
    EXPECT_EQ(verdict_of(q), "2^" + std::to_string(q) + "-1 Prime");
  }
}

TEST(Verdict, CompositesAreNotPrime) {
  // Prime exponents with composite 2^q - 1, even exponents (n | q among
  // them: 4, 64, 96, 4096) and q = 1, where the recurrence does not apply.
  for (int q : {1, 4, 6, 11, 23, 29, 37, 41, 43, 47, 53, 59, 63, 64, 67, 71, 73, 79, 83, 96, 97,
                101, 103, 109, 113, 131, 523, 1277, 2281 + 2, 4096, 4421}) {
    EXPECT_EQ(verdict_of(q), "2^" + std::to_string(q) + "-1 Not prime");
  }
}

TEST(Progress, OneLinePerStepWithItsError) {
  const auto result = run_tarvo({"5"});
  EXPECT_EQ(result.status, 0);
  const auto lines = lines_of(result.out);
  // Three steps, a verdict and a time. Modulo 31 the terms run 4, 14, 8, 0, and the final 0 means
  // prime.
  ASSERT_EQ(lines.size(), 5u) << result.out;
  EXPECT_EQ(lines[0], "1 maxerr: 0.000000");
  EXPECT_EQ(lines[1], "2 maxerr: 0.000000");
  EXPECT_EQ(lines[2], "3 maxerr: 0.000000");
  EXPECT_EQ(lines[3], "2^5-1 Prime");
  EXPECT_TRUE(std::regex_match(lines[4], time_line)) << lines[4];
}

TEST(Progress, TheLastLineCarriesTheLastStepAndEveryErrorIsSmall) {
  for (int q : {11, 127, 521, 3217}) {
    const auto lines = lines_of(run_tarvo({std::to_string(q)}).out);
    // For q = 11, nine progress lines and two closing ones.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(q)) << q;
    const std::regex progress("([0-9]+) maxerr: (0\\.[0-9]{6})");
    for (int i = 1; i <= q - 2; ++i) {
      std::smatch m;
      // Must stop the test on a mismatch: m would be empty and std::stoi would throw.
      ASSERT_TRUE(std::regex_match(lines[i - 1], m, progress)) << lines[i - 1];
      EXPECT_EQ(std::stoi(m[1]), i);
      // Rounding to the nearest integer turns ambiguous at 0.5, so this bound leaves a wide
      // margin.
      EXPECT_LT(std::stod(m[2]), 0.1) << q << " step " << i;
    }
  }
}

TEST(Progress, AnySecondArgumentSilencesIt) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"5", "QUIET"}, {"5", "no"}, {"5", "a", "b"}, {"5", ""}}) {
    const auto lines = lines_of(run_tarvo(args).out);
    // Unsilenced, q = 5 would print five lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2^5-1 Prime");
  }
}

TEST(Progress, NoStepsForTheSmallestExponents) {
  // Here q - 2 is -1 or 0, so the verdict comes first.
  for (int q : {1, 2}) {
    const auto lines = lines_of(run_tarvo({std::to_string(q)}).out);
    ASSERT_EQ(lines.size(), 2u) << q;
    EXPECT_EQ(lines[0], "2^" + std::to_string(q) + (q == 2 ? "-1 Prime" : "-1 Not prime"));
  }
}

}  // namespace
