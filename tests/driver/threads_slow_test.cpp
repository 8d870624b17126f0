// A run whose passes would go in parts, where the system lets the process
// start no helper thread: it goes on alone, to the verdict.
#include <gtest/gtest.h>

#include "support/command.h"
#include "support/runs.h"

namespace {

TEST(NoHelperThreads, TheRunGoesOnAloneToItsVerdict) {
  // The plain engine starts no thread, and would take some twenty times as
  // long.
  if (!tarvo_test::fast_engine_chosen()) {
    GTEST_SKIP() << "only the plain engine runs on this processor";
  }
  // 2^15 words; there is no Mersenne prime between 2^216091 - 1 and
  // 2^756839 - 1.
  const auto result = tarvo_test::run_tarvo({"335897", "QUIET", "--threads", "4"}, 0, 1);
  if (result.status == 126 || result.status == 127) {
    GTEST_SKIP() << "the thread limit cannot be set here, or the unprivileged user cannot run "
                    "the command";
  }
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tarvo_test::lines_of(result.out).at(0), "2^335897-1 Not prime");
}

}  // namespace
