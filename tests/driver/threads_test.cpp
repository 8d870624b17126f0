// --threads: the run takes as many threads as asked for, above the cores
// too, and one alone with --threads 1; without it, from 2^16 words on, one
// per core the process may use. (That the bits do not depend on the count, the engine's schedule
// tests show.)
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/cpu.h"
#include "support/command.h"
#include "support/runs.h"

namespace {

int threads_of(pid_t pid) {
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

// The threads of a run of q (by default at 2^15 words) once its set-up has
// started them: the count that stays the same for a while, within a few
// seconds.
int threads_of_a_run(const std::vector<std::string>& options, const std::string& q = "335897") {
  std::vector<std::string> args = {q, "QUIET"};
  args.insert(args.end(), options.begin(), options.end());
  tarvo_test::running_tarvo running = tarvo_test::start_tarvo(args);
  int last = -1, same = 0;
  for (int i = 0; i < 500 && same < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int now = threads_of(running.pid);
    same = now == last ? same + 1 : 0;
    last = now;
  }
  tarvo_test::finish_tarvo(running, SIGKILL);
  return last;
}

class ThreadsOption : public testing::Test {
 protected:
  void SetUp() override {
    if (!tarvo_test::fast_engine_chosen()) {
      GTEST_SKIP() << "the plain engine runs on the main thread alone, whatever --threads says";
    }
  }
};

TEST_F(ThreadsOption, RunsOnAsManyThreadsAsAskedFor) {
  EXPECT_EQ(threads_of_a_run({"--threads", "1"}), 1);
  EXPECT_EQ(threads_of_a_run({"--threads", "3"}), 3);
  // More than this machine (or a two-core one) has.
  EXPECT_EQ(threads_of_a_run({"--threads=24"}), 24);
}

TEST_F(ThreadsOption, WithoutItTheRunTakesTheCoresItMayUseFrom2To16Words) {
  EXPECT_EQ(threads_of_a_run({}), 1);
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // 2^16 words pay for sixteen threads at most.
  const int cores = CPU_COUNT(&allowed);
  EXPECT_EQ(threads_of_a_run({}, "700001"), cores < 16 ? cores : 16);
}

TEST(ThreadsWarning, MoreThanFourThreadsPerCoreGetAWarningAndTheRunGoesOn) {
  // At 256 words, where the steps run on one thread whatever K is.
  const int cores = tarvo::usable_cores();
  if (4 * cores + 1 > 1024) GTEST_SKIP() << "--threads takes at most 1024";
  const std::string warning = "tarvo: warning: --threads " + std::to_string(4 * cores + 1) +
                              " is more than 4 times the " + std::to_string(cores) +
                              " cores this process may use; ";
  for (const int k : {4 * cores, 4 * cores + 1}) {
    const auto run = tarvo_test::run_tarvo({"4423", "QUIET", "--threads", std::to_string(k)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tarvo_test::lines_of(run.out).at(0), "2^4423-1 Prime");
    if (k == 4 * cores) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.rfind(warning, 0), 0u) << run.err;
      EXPECT_EQ(tarvo_test::lines_of(run.err).size(), 1u) << run.err;
    }
  }
}

}  // namespace
