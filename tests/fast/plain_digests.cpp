// The fixture of the schedule tests: the plain runs of their cases, computed
// once before them and kept as digests (a whole run took some 8 s of each
// of the eleven test processes that compared with it).
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "support/runs.h"
#include "support/schedule_runs.h"

namespace {

TEST(PlainRuns, AreRecordedForTheScheduleTests) {
  const std::vector<tarvo_test::run_case> cases(std::begin(tarvo_test::schedule_runs),
                                                std::end(tarvo_test::schedule_runs));
  EXPECT_TRUE(tarvo_test::write_plain_digests(cases));
}

}  // namespace
