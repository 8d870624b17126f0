// --prp: 3^(2^q) modulo 2^q - 1 by q squarings, its verdict and res64
// against GMP and the known Mersenne prime exponents, shifted runs, resume,
// the option rules, and the Gerbicz check catching faults put into the
// residue, into its product and into the last steps.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "driver/test_run.h"
#include "support/command.h"
#include "support/file_bytes.h"
#include "support/exact.h"
#include "support/seams.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::put_u32;
using tarvo_test::with_checksum;
using tarvo_test::plan;
using tarvo_test::read_file;
using tarvo_test::run_in_child;
using tarvo_test::run_tarvo;
using tarvo_test::scratch_directory;
using tarvo_test::slice;
using tarvo_test::stopped_run;
using tarvo_test::write_file;

mpz_class mersenne(std::int32_t q) { return (mpz_class(1) << q) - 1; }

// 3^(2^q) modulo 2^q - 1.
mpz_class three_to_two_to(std::int32_t q) {
  const mpz_class m = mersenne(q), exponent = mpz_class(1) << q;
  mpz_class r, three = 3;
  mpz_powm(r.get_mpz_t(), three.get_mpz_t(), exponent.get_mpz_t(), m.get_mpz_t());
  return r;
}

std::string res64_of(const mpz_class& v) {
  const mpz_class low = v & ((mpz_class(1) << 64) - 1);
  char text[40];
  std::snprintf(text, sizeof text, "res64: %016llX",
                static_cast<unsigned long long>(mpz_get_ui(low.get_mpz_t())));
  return text;
}

// The line --res64 prints: 3^(2^q - 2) modulo 2^q - 1.
std::string prp_res64_line(std::int32_t q) {
  const mpz_class m = mersenne(q), exponent = (mpz_class(1) << q) - 2;
  mpz_class r, three = 3;
  mpz_powm(r.get_mpz_t(), three.get_mpz_t(), exponent.get_mpz_t(), m.get_mpz_t());
  return res64_of(r);
}

std::string verdict_line(std::int32_t q, bool probable) {
  return "2^" + std::to_string(q) + (probable ? "-1 Probable prime" : "-1 Not prime");
}

const std::set<std::int32_t> mersenne_prime_exponents = {
    2,    3,    5,    7,    13,   17,   19,    31,    61,    89,    107,   127,  521,
    607,  1279, 2203, 2281, 3217, 4253, 4423, 9689,  9941,  11213, 19937, 21701, 23209, 44497};

// Every q up to 2500, four runs at a time: "Probable prime" exactly for the
// Mersenne prime exponents, and exactly where GMP finds 3^(2^q) = 9.
TEST(ProbablePrime, TheVerdictForEveryExponentUpTo2500) {
  constexpr std::int32_t last = 2500, at_once = 4;
  for (std::int32_t first = 1; first <= last; first += at_once) {
    std::vector<tarvo_test::running_tarvo> running;
    for (std::int32_t q = first; q < first + at_once && q <= last; ++q) {
      running.push_back(tarvo_test::start_tarvo({std::to_string(q), "QUIET", "--prp"}));
    }
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(running.size()); ++i) {
      const std::int32_t q = first + i;
      const auto result = tarvo_test::finish_tarvo(running[i], 0);
      ASSERT_EQ(result.status, 0) << q << ": " << result.err;
      const bool known = mersenne_prime_exponents.count(q) > 0;
      const bool nine = q > 2 ? three_to_two_to(q) == 9 % mersenne(q) : q == 2;
      ASSERT_EQ(known, nine) << q;
      ASSERT_EQ(lines_of(result.out).at(0), verdict_line(q, known));
    }
  }
}

// At 2 to 4096 words, primes and composites, from shift 0 and others.
TEST(ProbablePrime, Res64IsThatOfThreeToTheTwoToTheQMinusTwo) {
  for (std::int32_t q : {3, 4, 6, 11, 23, 61, 64, 127, 1000, 1279, 4421, 4423, 11213, 19937, 21713,
                         44497, 44501}) {
    const std::string expected = prp_res64_line(q);
    const std::vector<std::int32_t> shifts =
        q < 20000 ? std::vector<std::int32_t>{0, 1, q / 2, q - 1} : std::vector<std::int32_t>{0, q - 1};
    for (std::int32_t k : shifts) {
      const auto run =
          run_tarvo({std::to_string(q), "QUIET", "--prp", "--res64", "--shift", std::to_string(k)});
      ASSERT_EQ(run.status, 0) << q << ": " << run.err;
      EXPECT_EQ(run.err, "");
      const auto lines = lines_of(run.out);
      ASSERT_EQ(lines.size(), 3u) << run.out;
      EXPECT_EQ(lines[0], verdict_line(q, mersenne_prime_exponents.count(q) > 0)) << q;
      EXPECT_EQ(lines[1], expected) << "q = " << q << ", K = " << k;
    }
  }
}

TEST(ProbablePrime, PrintsAProgressLinePerStepAndTheTime) {
  const auto run = run_tarvo({"89", "--prp"});
  ASSERT_EQ(run.status, 0);
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 89u + 2);
  const std::regex progress_line("([0-9]+) maxerr: [0-9]\\.[0-9]{6}");
  for (int i = 1; i <= 89; ++i) {
    std::smatch got;
    ASSERT_TRUE(std::regex_match(lines[i - 1], got, progress_line)) << lines[i - 1];
    EXPECT_EQ(got[1], std::to_string(i));
  }
  EXPECT_EQ(lines[89], "2^89-1 Probable prime");
  EXPECT_TRUE(std::regex_match(lines[90], std::regex("time  : [0-9]+\\.[0-9]{6} s")));
  // No steps at all for q <= 2, as for the Lucas-Lehmer test.
  EXPECT_EQ(lines_of(run_tarvo({"1", "--prp", "--res64"}).out).at(0), "2^1-1 Not prime");
  EXPECT_EQ(lines_of(run_tarvo({"2", "--prp", "--res64"}).out).at(0), "2^2-1 Probable prime");
}

// The file holds the last state that passed the check (step 4356 = 66^2 of
// 4423, L = 66; before it, the start alone): stopped at 1000 nothing is
// saved; at 4400, step 4356 is, and the run goes on from there, bit for bit,
// on either engine.
TEST(ProbablePrime, GoesOnFromTheLastCheckedStateBitForBit) {
  for (const bool plain : {false, true}) {
    for (const char* shift : {"0", "1234"}) {
      const std::vector<std::string> base{"4423", "--prp", "--res64", "--shift", shift};
      const auto whole = run_tarvo(base);
      ASSERT_EQ(whole.status, 0);
      const auto expected = lines_of(whole.out);
      scratch_directory dir;
      const std::string file = dir / "f";
      std::vector<std::string> args = base;
      args.insert(args.end(), {"--checkpoint", file});
      auto run = stopped_run(args, plain, 1000);
      ASSERT_EQ(run.signal, SIGTERM) << run.err;
      EXPECT_NE(run.err.find("nothing is saved"), std::string::npos) << run.err;
      run = stopped_run(args, plain, 4400);
      ASSERT_EQ(run.signal, SIGTERM) << run.err;
      EXPECT_NE(run.err.find("holds step 4356"), std::string::npos) << run.err;
      EXPECT_EQ(lines_of(run.out), slice(expected, 0, 4400));
      run = stopped_run(args, !plain, 0);
      ASSERT_EQ(run.status, 0) << run.err;
      const auto lines = lines_of(run.out);
      ASSERT_EQ(lines.size(), expected.size() - 4356);
      EXPECT_EQ(slice(lines, 0, lines.size() - 1), slice(expected, 4356, expected.size() - 1));
      EXPECT_EQ(lines[lines.size() - 2], prp_res64_line(4423));
      EXPECT_TRUE(dir.names().empty());
    }
  }
}

void install_seams_with_timed_checks_every_ten_blocks() {
  tarvo_test::install_planned_seams();
  tarvo::timed_check_blocks = 10;
}

// A save that falls due once 10 blocks (660 steps) have passed since the
// last checked state has the next block end checked and saved: due after
// step 1000 (the run sleeps there past the 1 s interval), it saves step
// 1056; a run stopped at 1100 goes on from there.
TEST(ProbablePrime, ASaveThatFallsDueHasTheNextBlockEndCheckedAndSaved) {
  const std::vector<std::string> base{"4423", "--prp", "--res64"};
  const auto whole = run_tarvo(base);
  ASSERT_EQ(whole.status, 0);
  const auto expected = lines_of(whole.out);
  scratch_directory dir;
  std::vector<std::string> args = base;
  args.insert(args.end(), {"--checkpoint", dir / "f", "--checkpoint-every", "1"});
  plan = {};
  plan.sleep_at_step = 1000;
  plan.sleep_seconds = 1.1;
  plan.stop_at_step = 1100;
  plan.stop_signal = SIGTERM;
  auto run = run_in_child(args, install_seams_with_timed_checks_every_ten_blocks);
  ASSERT_EQ(run.signal, SIGTERM) << run.err;
  EXPECT_NE(run.err.find("holds step 1056"), std::string::npos) << run.err;
  run = run_tarvo(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), expected.size() - 1056);
  EXPECT_EQ(slice(lines, 0, lines.size() - 1), slice(expected, 1056, expected.size() - 1));
}

TEST(ProbablePrime, AFileOfTheOtherTestIsRefused) {
  scratch_directory dir;
  const std::string file = dir / "f";
  ASSERT_EQ(stopped_run({"4423", "QUIET", "--checkpoint", file}, false, 1000).signal, SIGTERM);
  const std::string held = read_file(file);
  auto run = run_tarvo({"4423", "QUIET", "--prp", "--checkpoint", file});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tarvo: checkpoint file '" + file +
                         "' holds a Lucas-Lehmer test, not a probable-prime test\n");
  EXPECT_EQ(read_file(file), held);

  const std::string other = dir / "g";
  ASSERT_EQ(stopped_run({"4423", "QUIET", "--prp", "--checkpoint", other}, false, 4400).signal,
            SIGTERM);
  run = run_tarvo({"4423", "QUIET", "--checkpoint", other});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "tarvo: checkpoint file '" + other +
                         "' holds a probable-prime test, not a Lucas-Lehmer test\n");
}

std::string changed(std::string bytes, std::size_t at, std::uint32_t v) {
  put_u32(bytes, at, v);
  return with_checksum(bytes);
}

// The fields of a --prp file (header: kind at 20, start shift at 48, block
// length at 52, product shift at 56; the residue's 256 words from 64, then
// the product's).
TEST(ProbablePrime, AFileWithFieldsNoSuchTestHasIsRefused) {
  scratch_directory dir;
  const std::string file = dir / "f";
  ASSERT_EQ(stopped_run({"4423", "QUIET", "--prp", "--checkpoint", file}, false, 4400).signal,
            SIGTERM);
  const std::string valid = read_file(file);
  ASSERT_EQ(valid.size(), 64u + 2 * 8 * 256 + 4);
  const std::string name = "tarvo: checkpoint file '" + file + "' ";
  // 2^40 in the product's word 3: far outside its balanced range.
  std::string product_word = valid;
  put_u32(product_word, 64 + 8 * 256 + 8 * 3 + 4, 0x42700000);
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {changed(valid, 20, 7), name + "holds a test of a kind this tarvo does not know (7)\n"},
      {changed(valid, 48, 4423), name + "holds a shift or block length that no test of 2^4423-1 "
                                        "here has\n"},
      {changed(valid, 52, 65), name + "holds a shift or block length that no test of 2^4423-1 "
                                      "here has\n"},
      {changed(valid, 56, 5000), name + "holds a shift or block length that no test of 2^4423-1 "
                                        "here has\n"},
      {with_checksum(product_word), name + "holds product word 3 outside its balanced range\n"},
  };
  for (const auto& c : cases) {
    write_file(file, c.bytes);
    const auto run = run_tarvo({"4423", "QUIET", "--prp", "--checkpoint", file});
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(read_file(file), c.bytes);
  }
}

// --- faults -----------------------------------------------------------------

struct fault {
  const char* what;
  std::int64_t at_step;  // after this step
  bool in_product;       // else in the residue
  std::int32_t word;     // -1: the whole residue replaced
  double by;
};

// q = 4441 (composite 2^q - 1), L = 66: block ends every 66 steps, checks at
// 4356 and 4422, and 19 last steps taken twice.
TEST(GerbiczCheck, CatchesFaultsInTheResidueTheProductAndTheLastSteps) {
  const std::string expected = prp_res64_line(4441);
  const fault faults[] = {
      {"a word early", 5, false, 1, 1.0},
      {"a word in the middle", 2000, false, 100, -37.0},
      {"a word just before a check", 4355, false, 255, 1.0},
      {"a word at a block end", 4290, false, 0, 3.0},
      {"a word between the last checks", 4400, false, 17, 1.0},
      {"a word among the last steps", 4430, false, 200, -1.0},
      {"at the very last step", 4441, false, 3, 1.0},
      {"the product at a block end", 66 * 7, true, 9, 1.0},
      {"the product just before a check", 66 * 65, true, 250, -5.0},
      {"the product at the last check", 4422, true, 0, 1.0},
      {"the whole residue early", 70, false, -1, 0.0},
      {"the whole residue between the last checks", 4360, false, -1, 0.0},
      {"the whole residue among the last steps", 4425, false, -1, 0.0},
  };
  for (const fault& f : faults) {
    plan = {};
    if (f.in_product) {
      plan.corrupt_product_at_step = f.at_step;
      plan.product_word = f.word;
      plan.product_by = f.by;
    } else if (f.word < 0) {
      plan.replace_residue_at_step = f.at_step;
    } else {
      plan.corrupt_at_step = f.at_step;
      plan.corrupt_word = f.word;
      plan.corrupt_by = f.by;
    }
    const auto run =
        run_in_child({"4441", "QUIET", "--prp", "--res64"}, tarvo_test::install_planned_seams);
    EXPECT_EQ(run.status, 0) << f.what << ": " << run.err;
    EXPECT_EQ(lines_of(run.err).size(), 1u) << f.what << ": " << run.err;
    EXPECT_EQ(run.err.rfind("tarvo: Gerbicz check failed at step ", 0), 0u) << f.what << ": " << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u) << f.what;
    EXPECT_EQ(lines[0], "2^4441-1 Not prime") << f.what;
    EXPECT_EQ(lines[1], expected) << f.what;
  }
}

TEST(GerbiczCheck, AFaultThatComesBackEndsTheRunWithStatusTwenty) {
  plan = {};
  plan.corrupt_at_step = 3000;
  plan.corrupt_every_time = true;
  const auto run = run_in_child({"4423", "QUIET", "--prp"}, tarvo_test::install_planned_seams);
  EXPECT_EQ(run.status, 20);
  EXPECT_EQ(run.out, "");
  const auto lines = lines_of(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_EQ(lines[0],
            "tarvo: Gerbicz check failed at step 4356 (d is not 3 d'^(2^L)): a computation went "
            "wrong; going back to step 0");
  EXPECT_EQ(lines[1],
            "tarvo: Gerbicz check failed at step 4356 again after going back to step 0: this "
            "machine does not compute reliably; stopping");
}

// 60 faults at random steps, words and sizes into the residue of the
// Lucas-Lehmer test (where the Jacobi check catches about half), and 60
// into --prp's, two in three into its residue, one in three into its
// product (where the Gerbicz check must catch every one); every fault
// caught ends with the right result.
TEST(FaultInjection, HowManyEachCheckCatches) {
  constexpr int faults = 60;
  constexpr std::int32_t q = 4423;
  const std::string ll_res64 = tarvo_test::res64_line(q), prp_res64 = prp_res64_line(q);
  std::mt19937_64 random(20270102);
  int jacobi_caught = 0, gerbicz_caught = 0, wrong_when_not_caught = 0;
  for (int i = 0; i < faults; ++i) {
    const std::int32_t word = std::uniform_int_distribution<std::int32_t>(0, 255)(random);
    const double by = static_cast<double>(std::uniform_int_distribution<int>(1, 1000)(random)) *
                      (random() % 2 ? 1.0 : -1.0);
    const bool in_product = i % 3 == 2;
    const std::int64_t residue_step = std::uniform_int_distribution<std::int64_t>(1, q - 2)(random);
    const std::int64_t step =
        in_product ? 66 * std::uniform_int_distribution<std::int64_t>(1, 67)(random) : residue_step;
    plan = {};
    plan.corrupt_at_step = residue_step;
    plan.corrupt_word = word;
    plan.corrupt_by = by;
    const auto ll =
        run_in_child({std::to_string(q), "QUIET", "--res64"}, tarvo_test::install_planned_seams);
    ASSERT_EQ(ll.status, 0) << ll.err;
    const bool jacobi = ll.err.find("self-check failed") != std::string::npos;
    jacobi_caught += jacobi ? 1 : 0;
    if (jacobi) {
      EXPECT_EQ(lines_of(ll.out).at(1), ll_res64) << "step " << residue_step << " word " << word;
    } else {
      wrong_when_not_caught += lines_of(ll.out).at(1) != ll_res64 ? 1 : 0;
    }
    plan = {};
    if (in_product) {
      plan.corrupt_product_at_step = step;
      plan.product_word = word;
      plan.product_by = by;
    } else {
      plan.corrupt_at_step = step;
      plan.corrupt_word = word;
      plan.corrupt_by = by;
    }
    const auto prp = run_in_child({std::to_string(q), "QUIET", "--prp", "--res64"},
                                  tarvo_test::install_planned_seams);
    ASSERT_EQ(prp.status, 0) << prp.err;
    const bool caught = prp.err.find("Gerbicz check failed") != std::string::npos;
    gerbicz_caught += caught ? 1 : 0;
    EXPECT_TRUE(caught) << (in_product ? "product" : "residue") << " step " << step << " word "
                        << word << " by " << by;
    EXPECT_EQ(lines_of(prp.out).at(1), prp_res64) << "step " << step << " word " << word;
  }
  std::printf("faults caught: Jacobi check %d of %d in the residue (%d of the others gave a "
              "wrong res64), Gerbicz check %d of %d (%d in the residue, %d in the product)\n",
              jacobi_caught, faults, wrong_when_not_caught, gerbicz_caught, faults,
              faults - faults / 3, faults / 3);
  EXPECT_EQ(gerbicz_caught, faults);
  // Every fault the Jacobi check lets through gives a wrong result: the
  // check is what stands between a fault and a wrong verdict.
  EXPECT_EQ(wrong_when_not_caught, faults - jacobi_caught);
}

}  // namespace
