// SIGINT, SIGTERM and SIGHUP: the run ends as killed by the signal, after
// the lines it finished and, with a checkpoint file, after saving.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/seams.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::plan;
using tarvo_test::run_in_child;
using tarvo_test::run_tarvo;
using tarvo_test::scratch_directory;

const int stop_signals[] = {SIGINT, SIGHUP, SIGTERM};

tarvo_test::command_result stopped_run(const std::vector<std::string>& args, std::int64_t step,
                                       int signal) {
  plan = {};
  plan.stop_at_step = step;
  plan.stop_signal = signal;
  return run_in_child(args, tarvo_test::install_planned_seams);
}

TEST(StopSignals, TheFinishedLinesAreOutAndTheLastIsWhole) {
  // Standard output is a file, so the lines wait in a buffer until flushed.
  const auto whole = lines_of(run_tarvo({"4423"}).out);
  ASSERT_EQ(whole.size(), 4421u + 2);
  for (int signal : stop_signals) {
    const auto run = stopped_run({"4423"}, 1234, signal);
    EXPECT_EQ(run.signal, signal);
    EXPECT_EQ(run.err, "");
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    const auto lines = lines_of(run.out);
    EXPECT_EQ(lines, std::vector<std::string>(whole.begin(), whole.begin() + 1234));
  }
}

TEST(StopSignals, WithACheckpointFileEachSavesTheStateFirst) {
  for (int signal : stop_signals) {
    scratch_directory dir;
    const auto run = stopped_run({"4423", "QUIET", "--checkpoint", dir / "f"}, 500, signal);
    EXPECT_EQ(run.signal, signal);
    EXPECT_EQ(run.out, "");
    const std::string name = signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : "SIGTERM";
    EXPECT_EQ(run.err, "tarvo: stopped by " + name + " at step 500 of 4421; checkpoint file '" +
                           dir / "f" + "' holds step 500: the same command goes on from there\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"f"});
  }
}

TEST(StopSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  // As under nohup: SIGHUP passes, SIGTERM then stops the run.
  tarvo_test::child_setup setup;
  setup.ignored_signal = SIGHUP;
  auto running = tarvo_test::start_tarvo({"216091", "QUIET"}, setup);
  usleep(300000);
  kill(running.pid, SIGHUP);
  usleep(300000);
  const auto run = tarvo_test::finish_tarvo(running, SIGTERM);
  EXPECT_EQ(run.signal, SIGTERM);
}

}  // namespace
