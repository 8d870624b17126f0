// The command itself, stopped by real signals at moments it does not choose
// and started again, prints what one uninterrupted run prints: at 2^14
// words, where the fast engine holds the words in the transform's order (at
// 2^12 where the plain engine runs, which would take hours at 2^14 under an
// emulator).
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/runs.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::scratch_directory;

TEST(ResumeSlow, StoppedBySigtermAndBySigkillAndGoneOnGivesTheSameOutput) {
  const int q = tarvo_test::fast_engine_chosen() ? 216091 : 44497;
  const auto whole = tarvo_test::run_tarvo({std::to_string(q), "--res64"});
  ASSERT_EQ(whole.status, 0);
  const auto expected = lines_of(whole.out);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(q - 2) + 3);

  scratch_directory dir;
  const std::vector<std::string> args{
      std::to_string(q), "--res64", "--checkpoint", dir / "f", "--checkpoint-every", "1"};
  auto running = tarvo_test::start_tarvo(args);
  usleep(1500000);
  const auto first = tarvo_test::finish_tarvo(running, SIGTERM);
  ASSERT_EQ(first.signal, SIGTERM) << first.err;
  const auto first_lines = lines_of(first.out);
  ASSERT_FALSE(first_lines.empty());
  EXPECT_EQ(first_lines,
            std::vector<std::string>(expected.begin(), expected.begin() + first_lines.size()));

  // Killed outright after a few saves of its own: it goes on from the last.
  running = tarvo_test::start_tarvo(args);
  usleep(2500000);
  ASSERT_EQ(tarvo_test::finish_tarvo(running, SIGKILL).signal, SIGKILL);

  const auto last = tarvo_test::run_tarvo(args);
  ASSERT_EQ(last.status, 0) << last.err;
  const auto lines = lines_of(last.out);
  ASSERT_GT(lines.size(), 3u);
  const std::size_t from = expected.size() - lines.size();
  EXPECT_GT(from, first_lines.size());
  EXPECT_EQ(lines[0].rfind(std::to_string(from + 1) + " maxerr: ", 0), 0u) << lines[0];
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1),
            std::vector<std::string>(expected.begin() + from, expected.end() - 1));
  // The file is gone with the verdict (a kill inside a save may have left
  // its unfinished new file).
  for (const auto& name : dir.names()) EXPECT_NE(name, "f");
}

}  // namespace
