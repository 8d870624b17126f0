// The self-check catches a word changed in the middle of a run, goes back
// to the last state that passed and still gives the right verdict; a fault
// that comes back ends the run.
//
// A changed state s' = a + 1/a goes on as a^(2^k) + a^(-2^k): where a lies
// in the field of 2^q - 1 itself, s - 2 is a square from then on and every
// check fails; otherwise it passes them all. So the check catches about half
// of all faults, each for good; the faults below are of the kind it catches.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/command.h"
#include "support/exact.h"
#include "support/seams.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::plan;
using tarvo_test::res64_line;
using tarvo_test::run_in_child;
using tarvo_test::scratch_directory;

TEST(SelfCheck, CatchesAChangedWordGoesBackAndGivesTheRightVerdict) {
  // A prime (4423) and a composite (4421) 2^q - 1.
  for (std::int32_t q : {4423, 4421}) {
    plan = {};
    plan.corrupt_at_step = 1500;
    const auto run =
        run_in_child({std::to_string(q), "--res64"}, tarvo_test::install_planned_seams);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "tarvo: self-check failed at step " + std::to_string(q - 2) +
                           " (the Jacobi symbol of s - 2 is not -1): a computation went wrong; "
                           "going back to step 0\n");
    const auto lines = lines_of(run.out);
    // Steps taken again print no second line.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(q - 2 + 3));
    for (std::int32_t i = 1; i <= q - 2; ++i) {
      ASSERT_EQ(lines[i - 1].rfind(std::to_string(i) + " maxerr: ", 0), 0u) << lines[i - 1];
    }
    EXPECT_EQ(lines[q - 2], "2^" + std::to_string(q) + "-1 " + (q == 4423 ? "Prime" : "Not prime"));
    EXPECT_EQ(lines[q - 1], res64_line(q));
  }
}

TEST(SelfCheck, GoesBackToTheCheckpointFilesState) {
  scratch_directory dir;
  const std::vector<std::string> args{"4421", "QUIET", "--res64", "--checkpoint", dir / "f"};
  plan = {};
  plan.stop_at_step = 1500;
  plan.stop_signal = SIGTERM;
  ASSERT_EQ(run_in_child(args, tarvo_test::install_planned_seams).signal, SIGTERM);
  plan = {};
  plan.corrupt_at_step = 3000;
  const auto run = run_in_child(args, tarvo_test::install_planned_seams);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("going back to step 1500\n"), std::string::npos) << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "2^4421-1 Not prime");
  EXPECT_EQ(lines[1], res64_line(4421));
  EXPECT_TRUE(dir.names().empty());
}

TEST(SelfCheck, AFaultThatComesBackEndsTheRunWithStatusTwenty) {
  plan = {};
  plan.corrupt_at_step = 1500;
  plan.corrupt_every_time = true;
  const auto run = run_in_child({"4423", "QUIET"}, tarvo_test::install_planned_seams);
  EXPECT_EQ(run.status, 20);
  EXPECT_EQ(run.out, "");
  const auto lines = lines_of(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_NE(lines[0].find("going back to step 0"), std::string::npos);
  EXPECT_EQ(lines[1],
            "tarvo: self-check failed at step 4421 again after going back to step 0: this "
            "machine does not compute reliably; stopping");
}

}  // namespace
