// The lock on a checkpoint file: a second run on the same file is refused
// and changes nothing; the lock file goes with the run that made it, and one
// left by a killed run locks nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/command.h"
#include "support/seams.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::read_file;
using tarvo_test::run_tarvo;
using tarvo_test::scratch_directory;

bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// A run of 2^216091-1 (some 20 s) on `file`, once it holds the lock.
tarvo_test::running_tarvo start_locked_run(const std::string& file) {
  auto running = tarvo_test::start_tarvo({"216091", "QUIET", "--checkpoint", file});
  for (int i = 0; i < 500 && !exists(file + ".lock"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return running;
}

TEST(CheckpointLock, ASecondRunOnTheSameFileIsRefusedAndChangesNothing) {
  scratch_directory dir;
  const std::string file = dir / "f";
  // A file to go on from, so that the first run does not save until stopped.
  tarvo_test::plan = {};
  tarvo_test::plan.stop_at_step = 100;
  tarvo_test::plan.stop_signal = SIGTERM;
  tarvo_test::run_in_child({"216091", "QUIET", "--checkpoint", file},
                           tarvo_test::install_planned_seams);
  const std::string before = read_file(file);
  ASSERT_FALSE(before.empty());

  auto first = start_locked_run(file);
  ASSERT_TRUE(exists(file + ".lock"));
  // The same test, and another one, which the file does not hold.
  for (const std::string q : {"216091", "4423"}) {
    const auto second = run_tarvo({q, "--checkpoint", file});
    EXPECT_EQ(second.status, 2) << q;
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "tarvo: checkpoint file '" + file +
                              "' is in use by another tarvo run, which holds '" + file +
                              ".lock'\n");
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"f", "f.lock"}));
  }
  const auto stopped = tarvo_test::finish_tarvo(first, SIGTERM);
  EXPECT_EQ(stopped.signal, SIGTERM);
  EXPECT_NE(stopped.err.find("holds step"), std::string::npos) << stopped.err;
  EXPECT_NE(read_file(file), before);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"f"});
}

TEST(CheckpointLock, ALockFileLeftByAKilledRunLocksNothing) {
  scratch_directory dir;
  const std::string file = dir / "f";
  auto killed = start_locked_run(file);
  EXPECT_EQ(tarvo_test::finish_tarvo(killed, SIGKILL).signal, SIGKILL);
  EXPECT_TRUE(exists(file + ".lock"));
  const auto run = run_tarvo({"4423", "QUIET", "--checkpoint", file});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(run.out).at(0), "2^4423-1 Prime");
  EXPECT_TRUE(dir.names().empty());
}

TEST(CheckpointLock, ALockFileThatIsNoRegularFileIsRefused) {
  scratch_directory dir;
  tarvo_test::write_file(dir / "target", "x");
  // Short names: a message shows at most 40 bytes of a name.
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "l.lock").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "d.lock").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "p.lock").c_str(), 0644), 0);
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"l", "is a symbolic link, not a regular file"},
      {"d", "is not a regular file"},
      {"p", "is not a regular file"},
  };
  for (const auto& c : cases) {
    const std::string file = dir / c.file;
    const auto result = run_tarvo({"4423", "QUIET", "--checkpoint", file});
    EXPECT_EQ(result.status, 2) << c.file;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tarvo: checkpoint file '" + file + "' cannot be locked: '" + file +
                              ".lock' " + c.reason + "\n");
  }
  EXPECT_EQ(read_file(dir / "target"), "x");
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"d.lock", "l.lock", "p.lock", "target"}));
}

}  // namespace
