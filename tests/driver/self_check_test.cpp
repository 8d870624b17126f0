// The self-check catches a word changed in the middle of a run, goes back
// to the last state that passed and still gives the right verdict; a fault
// that comes back ends the run. The periodic checks run on a thread of their
// own while the steps go on: timed here by the steps (seams), with their
// results taken some steps after the state they checked.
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
using tarvo_test::run_tarvo;
using tarvo_test::scratch_directory;

std::string went_back(std::int64_t failed, std::int64_t back_to) {
  return "tarvo: self-check failed at step " + std::to_string(failed) +
         " (the Jacobi symbol of s - 2 is not -1): a computation went wrong; going back to step " +
         std::to_string(back_to) + "\n";
}

// The lines of a whole run of q, each step's once, the verdict and res64.
void expect_whole_run(const std::string& out, std::int32_t q, const char* verdict) {
  const auto lines = lines_of(out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(q - 2 + 3));
  for (std::int32_t i = 1; i <= q - 2; ++i) {
    ASSERT_EQ(lines[i - 1].rfind(std::to_string(i) + " maxerr: ", 0), 0u) << lines[i - 1];
  }
  EXPECT_EQ(lines[q - 2], "2^" + std::to_string(q) + "-1 " + verdict);
  EXPECT_EQ(lines[q - 1], res64_line(q));
}

TEST(SelfCheck, CatchesAChangedWordGoesBackAndGivesTheRightVerdict) {
  // A prime (4423) and a composite (4421) 2^q - 1.
  for (std::int32_t q : {4423, 4421}) {
    plan = {};
    plan.corrupt_at_step = 1500;
    const auto run =
        run_in_child({std::to_string(q), "--res64"}, tarvo_test::install_planned_seams);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, went_back(q - 2, 0));
    // Steps taken again print no second line.
    expect_whole_run(run.out, q, q == 4423 ? "Prime" : "Not prime");
  }
}

// Word 1 changed after step 1500: the first check of a state from then on
// fails, some steps later, and names that state and the one the run goes
// back to, the last that passed before it. Checks that fall due while one
// is in flight start once it is over (every 100 steps, each over 250 steps
// later: at steps 100, 350, 600, ..., 1600); one still in flight at the last
// step is waited for before the check there.
TEST(SelfCheck, AChecksResultTakenStepsLaterSendsTheRunBack) {
  const struct {
    std::int64_t every, lag, failed, back_to;
  } cases[] = {{1000, 300, 2000, 1000}, {1000, 700, 2000, 1000}, {100, 250, 1600, 1350}};
  for (std::int32_t q : {4423, 4421}) {
    for (const auto& c : cases) {
      plan = {};
      plan.corrupt_at_step = 1500;
      plan.step_clock = true;
      plan.check_lag = c.lag;
      const auto run =
          run_in_child({std::to_string(q), "--res64", "--checkpoint-every", std::to_string(c.every)},
                       tarvo_test::install_planned_seams);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, went_back(c.failed, c.back_to)) << c.every << " " << c.lag;
      expect_whole_run(run.out, q, q == 4423 ? "Prime" : "Not prime");
    }
  }
}

// Where no thread can be started, each check runs where it falls due while
// the steps wait: the one of step 2000 fails there.
TEST(SelfCheck, WithoutAThreadForItTheCheckRunsBetweenTheSteps) {
  plan = {};
  plan.corrupt_at_step = 1500;
  plan.step_clock = true;
  plan.check_lag = 300;
  tarvo_test::child_setup setup;
  setup.process_limit = 1;
  const auto run = run_in_child({"4423", "--res64", "--checkpoint-every", "1000"},
                                tarvo_test::install_planned_seams, setup);
  if (run.status == 126) GTEST_SKIP() << "the processes cannot be limited here";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, went_back(2000, 1000));
  expect_whole_run(run.out, 4423, "Prime");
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

// Stopped at step 1500 with the check of step 1400 in flight (checks every
// 700 steps, each taken 300 later), after a word changed or none: the stop
// waits for it, and the file holds the latest state that passed, which the
// same command finishes.
TEST(SelfCheck, AStopWithACheckInFlightSavesTheLatestStateThatPassed) {
  const struct {
    std::int64_t corrupt_at;  // 0: none
    const char* failed;       // the message, if any
    std::int64_t saved;
  } cases[] = {
      {0, "", 1500},
      {1450, "tarvo: self-check failed at step 1500: that state is not saved\n", 1400},
      {1300, "tarvo: self-check failed at step 1400: that state is not saved\n", 700},
  };
  for (const auto& c : cases) {
    scratch_directory dir;
    const std::vector<std::string> args{"4423", "QUIET", "--res64", "--checkpoint", dir / "f",
                                        "--checkpoint-every", "700"};
    plan = {};
    plan.corrupt_at_step = c.corrupt_at;
    plan.step_clock = true;
    plan.check_lag = 300;
    plan.stop_at_step = 1500;
    plan.stop_signal = SIGTERM;
    const auto stopped = run_in_child(args, tarvo_test::install_planned_seams);
    EXPECT_EQ(stopped.signal, SIGTERM) << stopped.err;
    EXPECT_EQ(stopped.err, std::string(c.failed) +
                               "tarvo: stopped by SIGTERM at step 1500 of 4421; checkpoint file '" +
                               dir / "f" + "' holds step " + std::to_string(c.saved) +
                               ": the same command goes on from there\n");
    const auto run = run_tarvo(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "2^4423-1 Prime");
    EXPECT_EQ(lines[1], res64_line(4423));
    EXPECT_TRUE(dir.names().empty());
  }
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

TEST(SelfCheck, AFaultThatComesBackToACheckInFlightEndsTheRunWithStatusTwenty) {
  plan = {};
  plan.corrupt_at_step = 1500;
  plan.corrupt_every_time = true;
  plan.step_clock = true;
  plan.check_lag = 300;
  const auto run = run_in_child({"4423", "QUIET", "--checkpoint-every", "1000"},
                                tarvo_test::install_planned_seams);
  EXPECT_EQ(run.status, 20);
  EXPECT_EQ(run.out, "");
  // The next check falls due 1000 steps after the one that failed.
  EXPECT_EQ(run.err, went_back(2000, 1000) +
                         "tarvo: self-check failed at step 3000 again after going back to step "
                         "1000: this machine does not compute reliably; stopping\n");
}


// A run that ends on a failed assertion (std::exit) with a check in flight,
// of the state at step 100 on a thread still busy with it at 4096 words,
// ends with the assertion's status, not a crash.
TEST(SelfCheck, AnExitWithACheckInFlightEndsWithItsStatus) {
  plan = {};
  plan.corrupt_at_step = 101;
  plan.corrupt_by = 1e9;  // the next step's rounding error is 0.5 or more
  plan.step_clock = true;
  plan.check_lag = 1000;
  const auto run = run_in_child({"86243", "QUIET", "--checkpoint-every", "100"},
                                tarvo_test::install_planned_seams);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 20) << run.err;
  EXPECT_EQ(run.err.rfind("Assertion (err<0.5) failed", 0), 0u) << run.err;
}

}  // namespace
