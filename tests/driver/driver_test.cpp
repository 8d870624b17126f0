// The command line, the bad-input paths, sizing, memory failure and the time line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "driver/elapsed.h"
#include "driver/exponent.h"
#include "layout/sizing.h"
#include "support/command.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::run_tarvo;

// The whole error stream must equal this text, so its spacing and last newline count. It has to be
// defined before usage_after_refusal, which is built from it when the program starts.
const std::string usage =
    "Usage:  tarvo q [QUIET]\n"
    "       q=Mersenne exponent (>4)\n";
// After a refused argument the usage says where the options are.
const std::string usage_after_refusal =
    usage + "Try 'tarvo --help' for the options and exit statuses.\n";

TEST(CommandLine, NoArgumentShowsUsageAndSucceeds) {
  const auto result = run_tarvo({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, usage);
}

struct bad_exponent_case {
  const char* text;
  // Only a part of the first error line is kept here, so the wording around it may change without
  // touching the cases.
  const char* reason;
};

// The test's name shows the text rather than the bytes of the pointers.
void PrintTo(const bad_exponent_case& c, std::ostream* out) { *out << '\'' << c.text << '\''; }

class BadExponent : public testing::TestWithParam<bad_exponent_case> {};

TEST_P(BadExponent, NamesTheArgumentOnTheErrorStreamAndExitsWithTwo) {
  const auto result = run_tarvo({GetParam().text, "QUIET"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  const auto lines = lines_of(result.err);
  // The four lines are the refusal, the two usage lines and the hint about --help. ASSERT ends the
  // test here, so lines[0] is never read from an empty list.
  ASSERT_EQ(lines.size(), 4u) << result.err;
  // The quotes are part of what is looked for, so the empty argument must still appear as ''.
  EXPECT_NE(lines[0].find(std::string("'") + GetParam().text + "'"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(GetParam().reason), std::string::npos) << lines[0];
  EXPECT_EQ(result.err.substr(lines[0].size() + 1), usage_after_refusal);
}

// Leading spaces and a sign are read before the digits, so "  -0x1" stops at the x with the value
// 0 and is not positive. Size is judged before sign: -99999999999 is out of range, while -7 is
// merely not positive. 2147483648 is the first value too large for 32 signed bits.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadExponent,
    testing::Values(bad_exponent_case{"abc", "expected a positive integer exponent"},
                    bad_exponent_case{"", "expected a positive integer exponent"},
                    bad_exponent_case{"+", "expected a positive integer exponent"},
                    bad_exponent_case{"0", "expected a positive integer exponent"},
                    bad_exponent_case{"-7", "expected a positive integer exponent"},
                    bad_exponent_case{"  -0x1", "expected a positive integer exponent"},
                    bad_exponent_case{"2147483648", "out of range"},
                    bad_exponent_case{"99999999999", "out of range"},
                    bad_exponent_case{"-99999999999", "out of range"},
                    bad_exponent_case{"123456789012345678901234567890", "out of range"}));

TEST(ExponentReading, IsLenientLikeAtol) {
  const struct {
    const char* text;
    std::int32_t q;
  } cases[] = {{"17abc", 17}, {" \t\n\v\f\r5", 5}, {"+31", 31}, {"0089", 89},
               {"2147483647", 2147483647}, {"7 11", 7}, {"13.9", 13}};
  for (const auto& c : cases) {
    const auto reading = tarvo::read_exponent(c.text);
    EXPECT_EQ(reading.status, tarvo::exponent_status::ok) << c.text;
    EXPECT_EQ(reading.q, c.q) << c.text;
  }
}

TEST(CommandLine, TextAfterTheDigitsIsIgnored) {
  const auto result = run_tarvo({"17abc", "QUIET"});
  EXPECT_EQ(result.status, 0);
  // at(0) throws when nothing was printed, which fails the test instead of reading past the end.
  EXPECT_EQ(lines_of(result.out).at(0), "2^17-1 Prime");
}

TEST(Sizing, ChoosesTheSmallestLengthWithinTheBitBound) {
  const struct {
    // Each n is a power of two, and the next smaller one would not hold q. For q = 2^30, 2^25
    // holds exponents up to 577136230 and 2^26 up to 1134139801, so n is 2^26.
    std::int32_t q, n;
  } cases[] = {{1, 2},          {5, 2},         {31, 2},          {48, 2},
               {49, 4},         {53, 4},        {63, 4},          {64, 4},
               {89, 4},         {127, 8},       {128, 8},         {521, 32},
               {607, 32},       {3217, 256},    {86243, 4096},    {1 << 30, 1 << 26},
               {2147483647, 1 << 27}};
  for (const auto& c : cases) EXPECT_EQ(tarvo::transform_length(c.q), c.n) << "q = " << c.q;
}

TEST(Sizing, TheBoundIsTheLargestExponentOfEachLength) {
  // floor(n (247 - 3 log2 n) / 10)
  const struct {
    std::int32_t n;
    // For n = 8 the formula gives 8 * (247 - 9) / 10 = 190.4, so 190. The type is 64 bits wide
    // because n = 2^27 already gives 2228014284, more than an int32_t holds.
    std::int64_t largest;
  } cases[] = {{2, 48}, {4, 96}, {8, 190}, {32, 742}, {4096, 86425}, {1 << 16, 1304166},
               {1 << 20, 19608371}};
  for (const auto& c : cases) {
    EXPECT_EQ(tarvo::largest_exponent_for(c.n), c.largest);
    EXPECT_EQ(tarvo::transform_length(static_cast<std::int32_t>(c.largest)), c.n);
    // One exponent past the bound must double the length, as 49 goes from 2 to 4. With the line
    // above, this ties both functions to the same limit from either side.
    EXPECT_EQ(tarvo::transform_length(static_cast<std::int32_t>(c.largest + 1)), 2 * c.n);
  }
}

TEST(Memory, AFailedAllocationSaysWhatTheExponentNeedsAndExitsWithOne) {
  // The first exponent fails on the residue itself (2^27 words), the second
  // inside the transform tables (2^24 words) once the residue fitted.
  for (const char* q : {"2147483647", "200000000"}) {
    // The limit is 200 MiB. The second exponent needs length 2^24 because 2^23 reaches only
    // 149317222.
    const auto result = run_tarvo({q}, 200ull << 20);
    // The skip leaves the whole test, so the other exponent is not tried either.
    if (result.status == 126) GTEST_SKIP() << "the address-space limit does not hold here";
    EXPECT_EQ(result.status, 1) << q;
    EXPECT_EQ(result.out, "") << q;
    const auto lines = lines_of(result.err);
    // Unlike a refused argument, a failed allocation is not followed by the usage.
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_NE(lines[0].find("out of memory"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("bytes"), std::string::npos) << lines[0];
  }
}

// Gives both results of diff: the line it prints is returned and the seconds go out through the
// pointer. Only one capture of standard output can be open at a time, so calls must not be nested.
std::string time_line(tarvo::clock_reading start, tarvo::clock_reading end, double* seconds) {
  testing::internal::CaptureStdout();
  *seconds = tarvo::diff(&start, &end);
  return testing::internal::GetCapturedStdout();
}

TEST(TimeLine, PrintsSecondsUpToAMinuteThenMinutes) {
  const struct {
    tarvo::clock_reading start, end;
    double seconds;
    // Exactly 60 s still prints as seconds. Above that the fraction is dropped, not rounded, so
    // 3599.999999 s gives 59 mn 59 s, and minutes are not turned into hours: 7384.5 s is 123 mn 4
    // s. In the wrapped case the seconds differ by 0 - 4294967295 = 1 modulo 2^32, and 250000
    // microseconds make it 1.25.
    const char* line;
  } cases[] = {
      {{5, 0}, {5, 250000}, 0.25, "time  : 0.250000 s\n"},
      {{10, 900000}, {12, 100000}, 1.2, "time  : 1.200000 s\n"},
      {{100, 0}, {160, 0}, 60.0, "time  : 60.000000 s\n"},
      {{100, 0}, {160, 500000}, 60.5, "time  : 1 mn 0 s\n"},
      {{0, 0}, {125, 900000}, 125.9, "time  : 2 mn 5 s\n"},
      {{0, 1}, {3600, 0}, 3599.999999, "time  : 59 mn 59 s\n"},
      {{1000, 0}, {8384, 500000}, 7384.5, "time  : 123 mn 4 s\n"},
      {{7, 0}, {100007, 0}, 100000.0, "time  : 1666 mn 40 s\n"},
      // The 32-bit seconds of the clock may wrap between the two readings.
      {{4294967295u, 500000}, {0, 750000}, 1.25, "time  : 1.250000 s\n"},
  };
  for (const auto& c : cases) {
    double seconds = 0.0;
    // This call fills in seconds, so it must come before the check of their value.
    EXPECT_EQ(time_line(c.start, c.end, &seconds), c.line);
    EXPECT_DOUBLE_EQ(seconds, c.seconds);
  }
}

TEST(TimeLine, TheClockNeverRunsBackward) {
  tarvo::clock_reading first{0, 0}, second{0, 0};
  tarvo::read_clock(&first);
  tarvo::read_clock(&second);
  // Starts below zero so that the check fails if diff leaves it unset. Two equal readings are
  // allowed and give 0.
  double seconds = -1.0;
  time_line(first, second, &seconds);
  EXPECT_GE(seconds, 0.0);
  EXPECT_LT(first.microseconds, 1000000u);
}

}  // namespace
