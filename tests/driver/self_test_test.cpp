// --self-test: every case agrees with the shipped values on every path this
// processor runs; a word changed in one step of one case fails that case
// alone, with status 4; a length that memory does not allow is left out.
#include "driver/self_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/self_test_values.h"
#include "support/command.h"

namespace {

using tarvo::run_path;
using tarvo_test::lines_of;

struct self_test_output {
  int status;
  std::vector<std::string> lines;
};

// The self-test up to `longest` words, in this process.
self_test_output self_test_to(std::int32_t longest) {
  // The status is kept in a variable because the run must be over before GetCapturedStdout takes
  // the text and gives standard output back.
  testing::internal::CaptureStdout();
  const int status = tarvo::run_self_test(false, longest);
  return {status, lines_of(testing::internal::GetCapturedStdout())};
}

bool ends_with(const std::string& text, const std::string& end) {
  // The size is compared first: for a text shorter than `end` the unsigned subtraction would wrap,
  // and compare would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(SelfTest, EveryCaseOfTheShortAndTheLongTestHasAShippedValue) {
  for (const bool long_test : {false, true}) {
    for (std::int32_t length = 2; length <= tarvo::self_test_longest(long_test); length *= 2) {
      // EXPECT rather than ASSERT, so one run names each length and step count that lacks a value.
      EXPECT_NE(tarvo::find_shipped_value(length, tarvo::self_test_steps(length, long_test)),
                nullptr)
          << length << (long_test ? " long" : "") << ": run scripts/self-test-values.sh";
    }
  }
}

TEST(SelfTest, EveryPathAndThreadCountAgreesUpTo2To16Words) {
  const self_test_output out = self_test_to(1 << 16);
  EXPECT_EQ(out.status, 0);
  ASSERT_FALSE(out.lines.empty());
  std::size_t cases = 0;
  for (std::int32_t length = 2; length <= 1 << 16; length *= 2) {
    // The expected count comes from the same case lists the self-test offers for the 16 lengths
    // 2^1 to 2^16; the summary adds one line to it.
    cases += tarvo::self_test_cases(length, false).size();
  }
  ASSERT_EQ(out.lines.size(), cases + 1);
  for (std::size_t i = 0; i < cases; ++i) EXPECT_TRUE(ends_with(out.lines[i], "  ok")) << out.lines[i];
  EXPECT_EQ(out.lines.back().rfind("self-test: all " + std::to_string(cases) +
                                       " cases agree with the shipped values (",
                                   0),
            0u)
      << out.lines.back();
  // Every path this processor runs, and the engine's own threads where it
  // takes more than one at 2^16 words.
  for (const run_path path : tarvo::every_run_path) {
    if (!tarvo::path_runs_here(path)) continue;
    const std::string name = std::string("2^16 words, ") + tarvo::run_path_name(path) + ", ";
    int found = 0;
    // The name ends before the thread count, so it matches both the one-thread line and the line
    // for the engine's own threads.
    for (const std::string& line : out.lines) found += line.rfind(name, 0) == 0;
    tarvo::force_run_path(path);
    // Read while the path is forced, since the answer is wanted for this path and not for the one
    // the program would choose. More than one thread means a second case, hence two lines.
    const int expected = tarvo::unasked_threads(1 << 16) > 1 ? 2 : 1;
    tarvo::force_chosen_path();
    EXPECT_EQ(found, expected) << name;
  }
}

struct changed_case {
  std::int32_t length;
  run_path path;
  bool all_threads;
  std::int64_t step;  // the word is changed after this one
};

// change_a_word has no parameter for its target, so the target stands here and must be set before
// self_test_to runs.
changed_case changed;

void change_a_word(const tarvo::self_test_case& c, std::int64_t step, const tarvo::engine& e,
                   double* x) {
  // The seam is called for other cases and steps as well; all four fields must match, so that one
  // word changes once in the whole self-test.
  if (c.length != changed.length || c.path != changed.path ||
      c.all_threads != changed.all_threads || step != changed.step) {
    return;
  }
  // An engine may hold the words in an order of its own, so they are released before x[1] is
  // touched and held again for the next step.
  e.release();
  // Moves the word by one, towards zero unless it is zero: 5 becomes 4, -3 becomes -2, 0 becomes
  // 1. A word at the edge of its range is thus not pushed out of it.
  x[1] += x[1] > 0 ? -1.0 : 1.0;
  e.hold(x);
}

TEST(SelfTest, AWordChangedInOneStepOfOneCaseFailsThatCaseWithStatusFour) {
  // The first case changes the word after the last step of its length, where no later step can
  // spread the change; the second does so after step 1.
  const changed_case cases[] = {
      {1 << 4, run_path::plain, false, tarvo::self_test_steps(1 << 4, false)},
      {1 << 10, run_path::avx2, false, 1},
      {1 << 14, run_path::avx512, false, 100},
      {1 << 16, run_path::avx2, true, 30},
      {1 << 16, run_path::avx512, true, 64},
  };
  tarvo::self_test_seam = change_a_word;
  for (const changed_case& c : cases) {
    if (!tarvo::path_runs_here(c.path)) continue;
    tarvo::force_run_path(c.path);
    const bool threaded = tarvo::unasked_threads(c.length) > 1;
    tarvo::force_chosen_path();
    // With a single unasked thread there is no all-threads case, so the seam would never match and
    // nothing would differ.
    if (c.all_threads && !threaded) continue;
    changed = c;
    const self_test_output out = self_test_to(c.length);
    const std::string where = std::to_string(c.length) + " " + tarvo::run_path_name(c.path);
    EXPECT_EQ(out.status, tarvo::self_test_failed_status) << where;
    int length_log = 0;
    while ((1 << length_log) < c.length) ++length_log;
    // Both forms end in a space: with all threads the count follows it, otherwise "1 thread" is
    // already part of the name.
    const std::string name = "2^" + std::to_string(length_log) + " words, " +
                             tarvo::run_path_name(c.path) + (c.all_threads ? ", " : ", 1 thread ");
    std::vector<std::string> differing;
    for (const std::string& line : out.lines) {
      if (line.find("differs") != std::string::npos) differing.push_back(line);
    }
    ASSERT_EQ(differing.size(), 1u) << where;
    EXPECT_EQ(differing[0].rfind(name, 0), 0u) << differing[0];
    // Needed because the all-threads name, such as "2^16 words, " with the path and a comma, is
    // also the start of the one-thread line.
    EXPECT_EQ(differing[0].find(" 1 thread ") == std::string::npos, c.all_threads) << differing[0];
    EXPECT_NE(differing[0].find("differs: crc "), std::string::npos) << differing[0];
    EXPECT_EQ(out.lines.back().rfind("self-test: 1 of ", 0), 0u) << out.lines.back();
    // The name's trailing space is cut off, so the match does not depend on what the summary puts
    // after it.
    EXPECT_NE(out.lines.back().find("the first " + name.substr(0, name.size() - 1)),
              std::string::npos)
        << out.lines.back();
  }
  tarvo::self_test_seam = nullptr;
}

TEST(SelfTest, ALengthMemoryDoesNotAllowIsLeftOut) {
  // The child gets 256 MiB (256 * 2^20 bytes) of address space.
  const auto result = tarvo_test::run_tarvo({"--self-test"}, 256ull << 20);
  if (result.status == 126) GTEST_SKIP() << "the address space cannot be limited here";
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("; left out for memory: "), std::string::npos) << lines.back();
  // The list must end with the longest length; shorter ones may stand before it.
  EXPECT_TRUE(ends_with(lines.back(), "2^22 words")) << lines.back();
  for (const std::string& line : lines) EXPECT_EQ(line.find("differs"), std::string::npos) << line;
  bool left_out = false;
  for (const std::string& line : lines) {
    left_out = left_out || (line.rfind("2^22 words ", 0) == 0 &&
                            ends_with(line, " MiB; too little to spare: left out"));
  }
  EXPECT_TRUE(left_out) << result.out;
}

TEST(SelfTest, StopsAtOnceWhereStandardOutputCannotBeWritten) {
  tarvo_test::child_setup setup;
  setup.out_to_closed_pipe = true;
  const auto result = tarvo_test::run_tarvo({"--self-test"}, setup);
  // Status 3 tells a failed write from a case that differs, which gives 4.
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err.rfind("tarvo: cannot write to standard output: ", 0), 0u) << result.err;
}

}  // namespace
