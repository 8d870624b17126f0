// A test stopped at any moment, also in the middle of a save, goes on from
// its checkpoint file and prints what an uninterrupted run prints, bit for
// bit, on either engine.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "layout/setup.h"
#include "layout/value.h"
#include "layout/words.h"
#include "support/command.h"
#include "support/exact.h"
#include "support/seams.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::plan;
using tarvo_test::read_file;
using tarvo_test::run_in_child;
using tarvo_test::run_tarvo;
using tarvo_test::scratch_directory;

const std::regex time_line("time  : ([0-9]+\\.[0-9]{6} s|[0-9]+ mn [0-9]+ s)");

std::vector<std::string> slice(const std::vector<std::string>& lines, std::size_t from,
                               std::size_t to) {
  return {lines.begin() + static_cast<std::ptrdiff_t>(from),
          lines.begin() + static_cast<std::ptrdiff_t>(to)};
}

// One run in a child on `engine`, stopped by `signal` after `step`, with a
// SIGKILL inside its save when `kill_in_save`.
tarvo_test::command_result stopped_run(const std::vector<std::string>& args, bool plain,
                                       std::int64_t step, int signal, bool kill_in_save = false,
                                       tarvo::save_moment moment = tarvo::save_moment::written) {
  plan = {};
  plan.plain_engine = plain;
  plan.stop_at_step = step;
  plan.stop_signal = signal;
  plan.kill_in_save = kill_in_save;
  plan.kill_moment = moment;
  return run_in_child(args, tarvo_test::install_planned_seams);
}

std::string stop_message(const char* signal, std::int64_t step, std::int64_t steps,
                         const std::string& file, std::int64_t saved) {
  return std::string("tarvo: stopped by ") + signal + " at step " + std::to_string(step) + " of " +
         std::to_string(steps) + "; checkpoint file '" + file + "' holds step " +
         std::to_string(saved) + ": the same command goes on from there\n";
}

class Resume : public testing::TestWithParam<bool> {};

// q = 4423 (256 words): stopped by SIGTERM, by SIGKILL, by SIGKILL in the
// middle of a save before and after its rename, then finished by the
// command itself on the engine it picks.
TEST_P(Resume, GoesOnBitForBitAfterEveryKindOfStop) {
  const bool plain = GetParam();
  const auto whole = run_tarvo({"4423", "--res64"});
  ASSERT_EQ(whole.status, 0);
  const auto expected = lines_of(whole.out);
  ASSERT_EQ(expected.size(), 4421u + 3);

  scratch_directory dir;
  const std::string file = dir / "f";
  const std::vector<std::string> args{"4423", "--res64", "--checkpoint", file};

  auto run = stopped_run(args, plain, 1000, SIGTERM);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_EQ(lines_of(run.out), slice(expected, 0, 1000));
  EXPECT_EQ(run.err, stop_message("SIGTERM", 1000, 4421, file, 1000));
  const std::string at_1000 = read_file(file);

  run = stopped_run(args, plain, 1800, SIGKILL);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_EQ(read_file(file), at_1000);

  run = stopped_run(args, plain, 2500, SIGTERM, true, tarvo::save_moment::written);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_EQ(read_file(file), at_1000);
  // The file, the unfinished new one and the lock file the SIGKILLs left.
  const auto names = dir.names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "f");
  EXPECT_EQ(names[1], "f.lock");
  EXPECT_EQ(names[2].rfind("f.tmp.", 0), 0u);

  run = stopped_run(args, plain, 3000, SIGTERM, true, tarvo::save_moment::renamed);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_EQ(lines_of(run.out), slice(expected, 1000, 3000));
  const std::string at_3000 = read_file(file);
  EXPECT_NE(at_3000, at_1000);

  run = run_tarvo(args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), expected.size() - 3000);
  EXPECT_EQ(slice(lines, 0, lines.size() - 1), slice(expected, 3000, expected.size() - 1));
  EXPECT_TRUE(std::regex_match(lines.back(), time_line)) << lines.back();
  // The file is gone with the verdict; the unfinished one stays.
  EXPECT_EQ(dir.names().size(), 1u);
  EXPECT_NE(dir.names()[0], "f");
}

INSTANTIATE_TEST_SUITE_P(Engines, Resume, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "plain" : "chosen"; });

// With the default interval the first save is the one before the verdict:
// killed just after it, the run has printed nothing, and the file then gives
// the verdict without a step.
TEST(ResumeVerdict, TheLastStateIsSavedBeforeTheVerdictIsWritten) {
  scratch_directory dir;
  const std::vector<std::string> args{"4423", "QUIET", "--checkpoint", dir / "f"};
  const auto killed = stopped_run(args, false, 0, 0, true, tarvo::save_moment::renamed);
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(killed.out, "");
  const auto run = run_tarvo({"4423", "--checkpoint", dir / "f"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0], "2^4423-1 Prime");
}

// Killed inside saves, after their rename or before it, one run after
// another until one ends, all into one output file as `>>` appends: every
// step's line is there at least once, each as an uninterrupted run prints
// it, whole. At 4096 words the first run saves after a second and the others
// before the verdict.
TEST(ResumeLines, NoStepsLineIsLostToAKillInsideASave) {
  const auto whole = run_tarvo({"86243"});
  ASSERT_EQ(whole.status, 0);
  const auto expected = lines_of(whole.out);
  ASSERT_EQ(expected.size(), 86241u + 2);

  scratch_directory dir;
  tarvo_test::child_setup setup;
  setup.out_path = dir / "out";
  setup.out_appended = true;
  const std::vector<std::string> args{"86243", "--checkpoint", dir / "f", "--checkpoint-every",
                                      "1"};
  int kills = 0;
  for (;;) {
    plan = {};
    plan.kill_in_save = true;
    plan.kill_moment = kills % 2 ? tarvo::save_moment::written : tarvo::save_moment::renamed;
    const auto run = run_in_child(args, tarvo_test::install_planned_seams, setup);
    if (run.signal != SIGKILL) {
      EXPECT_EQ(run.status, 0) << run.err;
      break;
    }
    ASSERT_LT(++kills, 10);
  }
  EXPECT_GE(kills, 3);

  const std::string out = read_file(dir / "out");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  const auto lines = lines_of(out);
  std::vector<bool> seen(expected.size() - 2, false);
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    const long step = std::atol(lines[i].c_str());
    ASSERT_TRUE(step >= 1 && step <= 86241) << lines[i];
    ASSERT_EQ(lines[i], expected[static_cast<std::size_t>(step) - 1]);
    seen[static_cast<std::size_t>(step) - 1] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << "steps whose line is missing";
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "2^86243-1 Prime");
}

// The checkpoint's fields and words, leaving out the time, which differs
// from run to run, and the checksum over it.
std::string without_time(const std::string& bytes) {
  std::string kept = bytes.substr(0, bytes.size() - 4);
  std::memset(&kept[32], 0, 8);
  return kept;
}

mpz_class value_in(const std::string& bytes, std::int32_t q) {
  tarvo::set_up_layout(q);
  std::vector<double> x(tarvo::n);
  std::memcpy(x.data(), bytes.data() + 48, 8 * x.size());
  mpz_class v;
  tarvo::words_value(v.get_mpz_t(), x.data(), q);
  tarvo::release_layout();
  return v;
}

struct held_case {
  std::int32_t q;
  bool plain;
};

class ResumeHeld : public testing::TestWithParam<held_case> {};

// At 2^14 words and more, where the fast engine holds the words in the
// transform's order: after 400 steps in one go, or in three runs of which
// one is killed in its save, the file holds the same words, which are s_400.
TEST_P(ResumeHeld, GivesTheSameWordsAsOneRun) {
  const auto [q, plain] = GetParam();
  scratch_directory dir;
  const std::string one = dir / "one", pieces = dir / "pieces";
  const std::vector<std::string> one_args{std::to_string(q), "--checkpoint", one};
  const std::vector<std::string> args{std::to_string(q), "--checkpoint", pieces};

  const auto reference = stopped_run(one_args, plain, 400, SIGTERM);
  ASSERT_EQ(reference.signal, SIGTERM) << reference.err;
  const auto expected = lines_of(reference.out);
  ASSERT_EQ(expected.size(), 400u);

  auto run = stopped_run(args, plain, 150, SIGTERM);
  EXPECT_EQ(lines_of(run.out), slice(expected, 0, 150));
  run = stopped_run(args, !plain, 250, SIGTERM, true);  // the other engine, killed in its save
  EXPECT_EQ(run.signal, SIGKILL);
  run = stopped_run(args, plain, 400, SIGTERM);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_EQ(lines_of(run.out), slice(expected, 150, 400));

  const std::string whole = read_file(one);
  EXPECT_EQ(without_time(read_file(pieces)), without_time(whole));
  EXPECT_EQ(value_in(whole, q), tarvo_test::lucas_lehmer_term(q, 400));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ResumeHeld,
                         testing::Values(held_case{216091, false}, held_case{216091, true},
                                         held_case{700001, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.q) +
                                  (info.param.plain ? "_plain" : "_chosen");
                         });

}  // namespace
