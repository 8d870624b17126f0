// The set-up check: where the chosen path's step gives other bits than the
// plain engine's, the error stream says so and the run takes the next path
// down (avx512, avx2, plain); the self-test names a case that it took down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/self_test.h"
#include "engine/engine.h"
#include "fast/fast_engine.h"
#include "layout/sizing.h"
#include "support/command.h"

namespace {

using tarvo::run_path;
using tarvo::fast::vector_path;

// The paths whose check step gets one word changed.
bool change_avx2 = false, change_avx512 = false;

// Stands in for a wrong path: one word off by 1.0 is enough, as the check compares bits. Each flag
// touches its own path only, so the next path down still passes unless its flag is set too.
void change_a_word(vector_path path, double* words) {
  if ((path == vector_path::avx2 && change_avx2) || (path == vector_path::avx512 && change_avx512)) {
    words[1] += 1.0;
  }
}

// The words here are the length of the check's step, which can be shorter than the run's: the 2^16
// cases below expect 2^14, the 2^10 ones 2^10.
std::string message(const char* path, std::int32_t words, const char* next) {
  return std::string("tarvo: the ") + path +
         " path gave other bits than the plain engine in a step of the set-up check (" +
         std::to_string(words) + " words); running on " + next + "\n";
}

class PathCheck : public testing::Test {
 protected:
  void SetUp() override {
    if (!tarvo::path_runs_here(run_path::avx2)) GTEST_SKIP() << "no fast engine here";
    tarvo::fast::path_check_seam = change_a_word;
  }
  // The seam and the flags are global, so left set they would change the check of later tests in
  // this process.
  void TearDown() override {
    tarvo::fast::path_check_seam = nullptr;
    change_avx2 = change_avx512 = false;
  }
};

TEST_F(PathCheck, APathThatDiffersIsNamedAndTheRunTakesTheNextDown) {
  const bool wide = tarvo::path_runs_here(run_path::avx512);
  // What is expected depends on the processor. At 2^10 words the run takes avx2 even where avx512
  // runs, so changing avx2 shows there. At 2^16 a changed avx2 goes unnoticed while avx512 passes;
  // with both changed, two messages come in turn, avx512's first, and the run ends on the plain
  // engine.
  const struct {
    std::int32_t length;
    bool avx2, avx512;  // changed
    run_path taken;
    std::string err;
  } cases[] = {
      {1 << 16, false, false, wide ? run_path::avx512 : run_path::avx2, ""},
      {1 << 10, false, false, run_path::avx2, ""},
      {1 << 10, true, false, run_path::plain, message("avx2", 1 << 10, "the plain engine")},
      {1 << 16, true, false, wide ? run_path::avx512 : run_path::plain,
       wide ? "" : message("avx2", 1 << 14, "the plain engine")},
      {1 << 16, false, true, run_path::avx2,
       wide ? message("avx512", 1 << 14, "the avx2 path") : ""},
      {1 << 16, true, true, run_path::plain,
       (wide ? message("avx512", 1 << 14, "the avx2 path") : "") +
           message("avx2", 1 << 14, "the plain engine")},
  };
  for (const auto& c : cases) {
    change_avx2 = c.avx2;
    change_avx512 = c.avx512;
    // The check writes its message during set-up, so the capture has to start before it.
    testing::internal::CaptureStderr();
    const tarvo::engine& e =
        tarvo::set_up_run(static_cast<std::int32_t>(tarvo::largest_exponent_for(c.length)));
    // Read while the run is still set up, before the tear-down.
    const run_path taken = tarvo::running_path();
    const bool plain = e.kind == tarvo::engine_kind::plain;
    tarvo::tear_down_run();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string where = std::to_string(c.length) + (c.avx2 ? " avx2" : "") +
                              (c.avx512 ? " avx512" : "");
    EXPECT_EQ(taken, c.taken) << where;
    EXPECT_EQ(plain, c.taken == run_path::plain) << where;
    EXPECT_EQ(err, c.err) << where;
  }
}

TEST_F(PathCheck, TheSelfTestNamesTheCasesTheCheckTookDown) {
  if (!tarvo::path_runs_here(run_path::avx512)) GTEST_SKIP() << "no 512-bit path here";
  change_avx512 = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = tarvo::run_self_test(false, 1 << 10);
  const std::vector<std::string> lines = tarvo_test::lines_of(testing::internal::GetCapturedStdout());
  // Ends the capture and drops the check's messages, which the first test compares.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, tarvo::self_test_failed_status);
  ASSERT_FALSE(lines.empty());
  int differing = 0;
  // The last line is the summary, so the loop stops before it.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool avx512 = line.find(", avx512, ") != std::string::npos;
    const bool differs = line.find("differs: the set-up check took it to avx2") != std::string::npos;
    EXPECT_EQ(differs, avx512) << line;
    differing += differs;
  }
  // Without this count the loop would also pass if no line named avx512.
  EXPECT_EQ(differing, 10);
  EXPECT_EQ(lines.back().rfind("self-test: 10 of 30 cases differ", 0), 0u) << lines.back();
}

}  // namespace
