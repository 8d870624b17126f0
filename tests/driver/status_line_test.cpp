// The status line: its text, the lines of --progress, and the line redrawn
// in place on a real terminal (tmux).
#include "driver/status_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "support/command.h"
#include "support/runs.h"
#include "support/seams.h"

namespace {

using tarvo_test::lines_of;

// The status line is checked as text made from given figures, then as the lines --progress writes
// to standard error, and last as it looks on a tmux pane. Where timings cannot be known
// beforehand, status_pattern checks the form alone. The Terminal tests start a session named run,
// poll its screen through pane_when and leave it to TearDown to end the server.
TEST(StatusText, GivesStepShareTimePerStepTimeLeftAndLargestError) {
  // Time left is the steps still to do times the time per step: (216089 - 12345) * 1.234 ms is
  // 251.4 s, or 4 min 11 s. Seconds are rounded, as 93 * 2.5 = 232.5 s gives 3 min 53 s, but
  // larger units are cut: 5000 s is 1 h 23 min with 20 s left out.
  const struct {
    std::int64_t step, steps;
    double per_step, error;
    const char* text;
  } cases[] = {
      {12345, 216089, 1.234e-3, 0.1875,
       "step 12345/216089 (5.71%), 1.234 ms/step, 4 min 11 s left, maxerr 0.187500"},
      {10, 4421, 4.5e-6, 0.0, "step 10/4421 (0.23%), 4.5 us/step, 0 s left, maxerr 0.000000"},
      {1000000, 75999998, 0.0213, 0.25,
       "step 1000000/75999998 (1.32%), 21.300 ms/step, 18 d 11 h left, maxerr 0.250000"},
      {7, 100, 2.5, 0.0, "step 7/100 (7.00%), 2.50 s/step, 3 min 53 s left, maxerr 0.000000"},
      {50, 100, 100.0, 0.0,
       "step 50/100 (50.00%), 100.00 s/step, 1 h 23 min left, maxerr 0.000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tarvo::status_text(c.step, c.steps, c.per_step, c.error), c.text);
  }
}

// Used with regex_match, which needs the whole line to fit, so remains of a longer line drawn
// before would fail it.
const std::regex status_pattern(
    "step [0-9]+/[0-9]+ \\([0-9]+\\.[0-9]{2}%\\), [0-9.]+ (us|ms|s)/step, [0-9a-z ]+ left, "
    "maxerr [0-9]\\.[0-9]{6}");

TEST(ProgressOption, WritesAStatusLineWhenItIsDue) {
  // A second's pause after step 10 makes the first line due there.
  tarvo_test::plan = {};
  // plan is shared by the tests of this program, hence the reset before it is filled in; it must
  // be complete before the child starts.
  tarvo_test::plan.sleep_at_step = 10;
  tarvo_test::plan.sleep_seconds = 1.05;
  const auto run = tarvo_test::run_in_child({"4423", "QUIET", "--progress", "1"},
                                            tarvo_test::install_planned_seams);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(lines_of(run.out).at(0), "2^4423-1 Prime");
  const auto lines = lines_of(run.err);
  // One line is certain, but a slow machine may come to write more, so the count has no upper
  // bound.
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("step 10/4421 (0.23%), ", 0), 0u) << lines[0];
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, status_pattern)) << line;
}

// tmux runs the command on a terminal of its own; the pane is read back as
// a person would see it.
class Terminal : public testing::Test {
 protected:
  // The process id gives this run a tmux server of its own, apart from the user's sessions and
  // from tests running beside it. socket is set before the check because TearDown uses it even
  // when SetUp fails.
  void SetUp() override {
    socket = "tarvo-test-" + std::to_string(getpid());
    ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0)
        << "tmux is needed (apt-get install tmux)";
  }
  void TearDown() override { tmux("kill-server 2>/dev/null"); }

  // The command passes through the shell, so it may hold redirections, and what it quotes must be
  // quoted for the shell.
  int tmux(const std::string& command) {
    return std::system(("tmux -L " + socket + " " + command).c_str());
  }

  std::string pane() {
    const std::string file = "/tmp/" + socket + ".pane";
    tmux("capture-pane -p -t run > " + file);
    const std::string text = tarvo_test::read_file(file);
    std::remove(file.c_str());
    return text;
  }

  // Reads the pane until `done` says so, for at most a minute.
  template <class Done>
  std::string pane_when(Done done) {
    for (int i = 0; i < 600; ++i) {
      const std::string text = pane();
      if (done(text)) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Time is up: the caller gets the screen as it is, and its own checks then fail and show it.
    return pane();
  }

  std::string socket;
};

TEST_F(Terminal, AQuietRunRedrawsOneStatusLineAndClearsItBeforeTheVerdict) {
  // A run of a few seconds at least, and well under a minute under an
  // emulator, on the engine the command chooses.
  const std::string q = tarvo_test::fast_engine_chosen() ? "132049" : "23209";
  // The sleep keeps the session open after the run; without it the pane would close before it
  // could be read.
  const std::string command =
      tarvo_test::tarvo_binary() + " " + q + " QUIET; echo finished; sleep 60";
  // A status line must fit in the 100 columns, since a wrapped one would not match the pattern.
  ASSERT_EQ(tmux("new-session -d -s run -x 100 -y 12 '" + command + "'"), 0);
  auto status_lines = [](const std::string& text) {
    int count = 0;
    for (const auto& line : lines_of(text)) count += line.rfind("step ", 0) == 0 ? 1 : 0;
    return count;
  };
  const std::string first = pane_when([&](const std::string& t) { return status_lines(t) > 0; });
  // A second screen that differs from the first shows that the line was redrawn, and the count of
  // 1 that it was redrawn in place.
  const std::string later =
      pane_when([&](const std::string& t) { return t != first && status_lines(t) > 0; });
  for (const std::string& screen : {first, later}) {
    EXPECT_EQ(status_lines(screen), 1) << screen;
    EXPECT_TRUE(std::regex_match(lines_of(screen).at(0), status_pattern)) << screen;
  }
  const std::string end =
      pane_when([](const std::string& t) { return t.find("finished") != std::string::npos; });
  const auto lines = lines_of(end);
  ASSERT_GE(lines.size(), 3u) << end;
  // The verdict stands in the top row, where the status line was, so that line was cleared and its
  // row used again.
  EXPECT_EQ(lines[0], "2^" + q + "-1 Prime");
  EXPECT_EQ(lines[1].rfind("time  : ", 0), 0u) << end;
  EXPECT_EQ(lines[2], "finished");
  EXPECT_EQ(end.find("step"), std::string::npos) << end;
}

TEST_F(Terminal, ARunWithProgressLinesShowsNoStatusLine) {
  // Standard output goes into the pipe while standard error stays on the terminal. tail lets only
  // the last line through, so a "step" on the screen could come only from a status line.
  const std::string command =
      tarvo_test::tarvo_binary() + " 4423 | tail -1; echo finished; sleep 60";
  ASSERT_EQ(tmux("new-session -d -s run -x 100 -y 12 '" + command + "'"), 0);
  const std::string end =
      pane_when([](const std::string& t) { return t.find("finished") != std::string::npos; });
  EXPECT_EQ(end.find("step"), std::string::npos) << end;
}

}  // namespace
