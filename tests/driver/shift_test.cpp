// --shift: a run that keeps s 2^K gives the verdict and res64 of the run
// without it, goes on from its checkpoint file bit for bit, is checked by the
// Jacobi symbol all the same, and refuses a bad K.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/exact.h"
#include "support/file_bytes.h"
#include "support/seams.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::plan;
using tarvo_test::read_file;
using tarvo_test::res64_line;
using tarvo_test::run_in_child;
using tarvo_test::run_tarvo;
using tarvo_test::scratch_directory;
using tarvo_test::slice;
using tarvo_test::stopped_run;
using tarvo_test::write_file;

// Elapsed time changes from run to run, so its line is matched by form only: "12.345678 s" or "3
// mn 20 s".
const std::regex time_line("time  : ([0-9]+\\.[0-9]{6} s|[0-9]+ mn [0-9]+ s)");

std::string verdict_line(std::int32_t q, bool prime) {
  return "2^" + std::to_string(q) + (prime ? "-1 Prime" : "-1 Not prime");
}

// Primes and composites 2^q - 1, at 2 to 1024 words; K = 0, 1, q - 1 and
// some between.
TEST(Shift, GivesTheVerdictAndRes64OfTheUnshiftedRun) {
  struct exponent {
    std::int32_t q;
    bool prime;
  };
  for (const exponent e : {exponent{7, true}, exponent{11, false}, exponent{61, true},
                           exponent{127, true}, exponent{1279, true}, exponent{1283, false},
                           exponent{4423, true}, exponent{4421, false}, exponent{21701, true},
                           exponent{21713, false}}) {
    const std::int32_t q = e.q;
    // The ends are 0 and q - 1, the largest K accepted. For q = 4423 the middle values are 1474
    // and 2212; for q = 7, q / 3 is 2 again, which only repeats a run.
    for (std::int32_t k : {0, 1, 2, q / 3, q / 2 + 1, q - 2, q - 1}) {
      const auto run = run_tarvo({std::to_string(q), "QUIET", "--res64", "--shift", std::to_string(k)});
      ASSERT_EQ(run.status, 0) << q << " " << k << ": " << run.err;
      EXPECT_EQ(run.err, "");
      const auto lines = lines_of(run.out);
      // QUIET drops the step lines, which leaves the verdict, the res64 line and the time.
      ASSERT_EQ(lines.size(), 3u) << run.out;
      EXPECT_EQ(lines[0], verdict_line(q, e.prime)) << "q = " << q << ", K = " << k;
      EXPECT_EQ(lines[1], res64_line(q)) << "q = " << q << ", K = " << k;
      EXPECT_TRUE(std::regex_match(lines[2], time_line)) << lines[2];
    }
  }
}

TEST(Shift, ZeroPrintsWhatTheRunWithoutItPrints) {
  const auto plain = run_tarvo({"4423", "--res64"});
  const auto zero = run_tarvo({"4423", "--res64", "--shift", "0"});
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(zero.status, 0);
  // Drops the last line, the time, so that the comparison covers each step's line, the verdict and
  // res64.
  auto without_time = [](const std::string& out) {
    auto lines = lines_of(out);
    lines.pop_back();
    return lines;
  };
  EXPECT_EQ(without_time(zero.out), without_time(plain.out));
}

TEST(Shift, RandomSaysWhichItPickedAndGivesTheSameResult) {
  const auto run = run_tarvo({"4421", "QUIET", "--res64", "--shift", "random"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::smatch said;
  // regex_match must fit the whole text, so this also shows that nothing else went to standard
  // error. The first group is the K that was picked.
  ASSERT_TRUE(std::regex_match(run.err, said, std::regex("tarvo: --shift random: shift ([0-9]+)\n")))
      << run.err;
  // The pattern takes digits only, so K cannot be negative and just the upper bound, q - 1 = 4420,
  // is left to test.
  EXPECT_LT(std::stol(said[1]), 4421);
  EXPECT_EQ(lines_of(run.out).at(1), res64_line(4421));
}

TEST(Shift, ABadKIsRefusedWithTheUsageAndStatusTwo) {
  struct refused_case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each message is compared as the start of standard error, so it may stop short of the full
  // text. The first case spells out the range, whose upper end is q - 1 = 6; the 20-digit value is
  // too large for 64 bits; and q below 3 is refused whatever K is, even 0.
  const refused_case cases[] = {
      {{"7", "--shift", "7"}, "tarvo: bad value '7' for --shift: expected K as a whole number from 0 "
                              "to 6, or random"},
      {{"4423", "--shift=-1"}, "tarvo: bad value '-1' for --shift"},
      {{"4423", "--shift", "1e3"}, "tarvo: bad value '1e3' for --shift"},
      {{"4423", "--shift", "99999999999999999999"}, "tarvo: bad value '99999999999999999999'"},
      {{"4423", "--shift", "Random"}, "tarvo: bad value 'Random' for --shift"},
      {{"4423", "--shift="}, "tarvo: option --shift needs a value (K)"},
      {{"4423", "--shift"}, "tarvo: option --shift needs a value (K)"},
      {{"2", "--shift", "0"}, "tarvo: --shift needs an exponent q of 3 or more"},
      {{"1", "--shift", "random"}, "tarvo: --shift needs an exponent q of 3 or more"},
  };
  for (const auto& c : cases) {
    const auto result = run_tarvo(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    EXPECT_NE(result.err.find("Usage:  tarvo q [QUIET]\n"), std::string::npos) << result.err;
  }
}

// Stopped twice, on either engine, then finished: the lines of one
// uninterrupted shifted run.
TEST(Shift, GoesOnFromItsCheckpointFileBitForBit) {
  for (const bool plain : {false, true}) {
    // Squaring s 2^3001 gives s^2 2^6002, and 2^4423 is 1 modulo 2^4423 - 1, so the shift after
    // one step is 6002 - 4423 = 1579. A resumed run therefore has to go on from the shift its step
    // had reached, not from 3001 again.
    const std::vector<std::string> base{"4423", "--res64", "--shift", "3001"};
    const auto whole = run_tarvo(base);
    ASSERT_EQ(whole.status, 0);
    const auto expected = lines_of(whole.out);
    scratch_directory dir;
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--checkpoint", dir / "f"});
    auto run = stopped_run(args, plain, 1000);
    ASSERT_EQ(run.signal, SIGTERM) << run.err;
    EXPECT_EQ(lines_of(run.out), slice(expected, 0, 1000));
    // The second piece runs on the other engine, so the file written by one must be readable by
    // the other and lead to the same lines.
    run = stopped_run(args, !plain, 2500);
    ASSERT_EQ(run.signal, SIGTERM) << run.err;
    EXPECT_EQ(lines_of(run.out), slice(expected, 1000, 2500));
    run = run_tarvo(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = lines_of(run.out);
    // The whole run prints 4421 step lines and three more, 4424 in all; after 2500 steps 1924 are
    // left. The last is the time, which the next comparison leaves out.
    ASSERT_EQ(lines.size(), expected.size() - 2500);
    EXPECT_EQ(slice(lines, 0, lines.size() - 1), slice(expected, 2500, expected.size() - 1));
    EXPECT_EQ(lines[lines.size() - 2], res64_line(4423));
  }
}

TEST(Shift, AFileGoesOnOnlyWithItsOwnShiftOrRandom) {
  scratch_directory dir;
  const std::string file = dir / "f";
  ASSERT_EQ(stopped_run({"4421", "QUIET", "--shift", "17", "--checkpoint", file}, false, 1000).signal,
            SIGTERM);
  // Kept to show that a refused run leaves the file byte for byte as it was; the last run below
  // needs it intact.
  const std::string held = read_file(file);
  const std::string name = "tarvo: checkpoint file '" + file + "' ";
  struct refused_case {
    std::vector<std::string> args;
    std::string message;
  };
  // Giving no --shift is refused just as a wrong one is, but with a message that names the option
  // to add.
  const refused_case cases[] = {
      {{"4421", "QUIET", "--checkpoint", file},
       name + "holds a test from shift 17; give --shift 17 to go on with it\n"},
      {{"4421", "QUIET", "--shift", "16", "--checkpoint", file},
       name + "holds a test from shift 17, not from shift 16\n"},
  };
  for (const auto& c : cases) {
    const auto run = run_tarvo(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(read_file(file), held);
  }
  // With a file present, random picks nothing new: the run takes the file's shift 17 and says so
  // on standard error.
  const auto run = run_tarvo({"4421", "QUIET", "--res64", "--shift", "random", "--checkpoint", file});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "tarvo: --shift random: going on from checkpoint file '" + file + "', shift 17\n");
  EXPECT_EQ(lines_of(run.out).at(1), res64_line(4421));
}

// The check catches about half of all faults (self_check_test.cpp says
// why); word 1 changed by one at step 1500 is of the kind it catches at
// shift 5 for both exponents.
TEST(Shift, TheSelfCheckCatchesAChangedWordAndTheRunGivesTheRightResult) {
  for (const std::int32_t q : {4423, 4421}) {
    plan = {};
    plan.corrupt_at_step = 1500;
    const auto run = run_in_child({std::to_string(q), "QUIET", "--res64", "--shift", "5"},
                                  tarvo_test::install_planned_seams);
    EXPECT_EQ(run.status, 0) << run.err;
    // At the default interval the run is over before a periodic check falls due, so the fault of
    // step 1500 shows at the check of the last step, q - 2: 4421 for q = 4423. The run then goes
    // back and still ends with status 0.
    EXPECT_NE(run.err.find("self-check failed at step " + std::to_string(q - 2)), std::string::npos)
        << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], verdict_line(q, q == 4423));
    EXPECT_EQ(lines[1], res64_line(q));
  }
}

// A file of the first format version (a test from shift 0, without the
// shift's fields) goes on as the file of today's does.
TEST(Shift, AFileOfTheFirstFormatGoesOnAsAnUnshiftedTest) {
  scratch_directory dir;
  const std::string file = dir / "f";
  const std::vector<std::string> args{"4423", "--res64", "--checkpoint", file};
  ASSERT_EQ(stopped_run(args, false, 1000).signal, SIGTERM);
  const std::string today = read_file(file);
  // Version 1: the first 48 bytes, the words, a checksum over them.
  std::string first = today.substr(0, 48) + today.substr(64);
  // The version number, at byte 8, is set before the checksum is made, since the checksum covers
  // it too.
  tarvo_test::put_u32(first, 8, 1);
  write_file(file, tarvo_test::with_checksum(first));
  const auto run = run_tarvo(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto whole = run_tarvo({"4423", "--res64"});
  const auto expected = lines_of(whole.out);
  const auto lines = lines_of(run.out);
  // Going on from step 1000 leaves out just the first 1000 lines; a file that was ignored would
  // make the run print them again.
  ASSERT_EQ(lines.size(), expected.size() - 1000);
  EXPECT_EQ(slice(lines, 0, lines.size() - 1), slice(expected, 1000, expected.size() - 1));
}

}  // namespace
