// Standard output that cannot be written: a message and status 3, never a
// silent success.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/command.h"

namespace {

using tarvo_test::child_setup;
using tarvo_test::run_tarvo;

TEST(Output, AFullDiskGivesStatusThree) {
  child_setup setup;
  setup.out_path = "/dev/full";
  // Progress lines fill the buffer during the run; a QUIET run's verdict
  // fails only at the end; --help and --version have one write each.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"4423"}, {"521", "QUIET"}, {"521", "QUIET", "--res64"}, {"--help"}, {"--version"}}) {
    const auto result = run_tarvo(args, setup);
    EXPECT_EQ(result.status, 3) << args[0];
    EXPECT_EQ(result.err, "tarvo: cannot write to standard output: No space left on device\n");
  }
}

TEST(Output, AClosedPipeWithSigpipeIgnoredGivesStatusThree) {
  child_setup setup;
  setup.out_to_closed_pipe = true;
  for (const auto& args : std::vector<std::vector<std::string>>{{"4423"}, {"521", "QUIET"}}) {
    const auto result = run_tarvo(args, setup);
    EXPECT_EQ(result.status, 3) << args[0];
    EXPECT_EQ(result.err, "tarvo: cannot write to standard output: Broken pipe\n");
  }
}

TEST(Output, AFailedWriteKeepsTheCheckpointFile) {
  // The verdict is lost, so the file stays to give it again.
  tarvo_test::scratch_directory dir;
  child_setup setup;
  setup.out_path = "/dev/full";
  const auto result = run_tarvo({"4423", "--checkpoint", dir / "f"}, setup);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"f"});
  const auto again = run_tarvo({"4423", "QUIET", "--checkpoint", dir / "f"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(tarvo_test::lines_of(again.out).at(0), "2^4423-1 Prime");
  EXPECT_TRUE(dir.names().empty());
}

TEST(Output, AVerdictThatCannotBeWrittenInQuietModeIsKeptInTheFile) {
  // No progress line fails first: the last state is saved before the
  // verdict, so the same command again gives the verdict without a step.
  for (const bool res64 : {false, true}) {
    tarvo_test::scratch_directory dir;
    std::vector<std::string> args{"4423", "QUIET", "--checkpoint", dir / "f"};
    if (res64) args.push_back("--res64");
    child_setup setup;
    setup.out_path = "/dev/full";
    const auto result = run_tarvo(args, setup);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "tarvo: cannot write to standard output: No space left on device\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"f"});
    args.erase(args.begin() + 1);  // progress lines on: none is left to print
    const auto again = tarvo_test::lines_of(run_tarvo(args).out);
    ASSERT_EQ(again.size(), res64 ? 3u : 2u);
    EXPECT_EQ(again[0], "2^4423-1 Prime");
    if (res64) {
      EXPECT_EQ(again[1], "res64: 0000000000000000");
    }
    EXPECT_EQ(again.back().rfind("time  : ", 0), 0u);
    EXPECT_TRUE(dir.names().empty());
  }
}

TEST(Output, AKilledRunLeavesWholeLinesInAFile) {
  // SIGKILL at moments the run does not choose: what reached the file is
  // the first lines of an uninterrupted run, the last of them whole.
  const auto expected = tarvo_test::lines_of(run_tarvo({"86243"}).out);
  ASSERT_EQ(expected.size(), 86241u + 2);
  tarvo_test::scratch_directory dir;
  child_setup setup;
  setup.out_path = dir / "out";
  for (const int milliseconds : {250, 550, 850, 1150}) {
    auto running = tarvo_test::start_tarvo({"86243"}, setup);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    EXPECT_EQ(tarvo_test::finish_tarvo(running, SIGKILL).signal, SIGKILL);
    const std::string out = tarvo_test::read_file(setup.out_path);
    if (out.empty()) continue;
    EXPECT_EQ(out.back(), '\n') << "after " << milliseconds << " ms";
    const auto lines = tarvo_test::lines_of(out);
    ASSERT_LE(lines.size(), expected.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), expected.begin()))
        << "after " << milliseconds << " ms";
  }
}

}  // namespace
