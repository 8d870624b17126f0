// --prp where the fast engine holds the words in the transform's order
// (2^14 words): on one thread from shift 0 and on four from another, the
// res64 of GMP's 3^(2^q - 2).
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/command.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::run_tarvo;

// 3^(2^q) by q squarings, each folded modulo 2^q - 1 by shifts and adds
// (faster than mpz_powm's divisions at this size), then divided by 9.
std::string prp_res64_line(std::int32_t q) {
  const mpz_class m = (mpz_class(1) << q) - 1;
  mpz_class u = 3, high;
  for (std::int32_t i = 0; i < q; ++i) {
    u *= u;
    mpz_fdiv_q_2exp(high.get_mpz_t(), u.get_mpz_t(), q);
    mpz_fdiv_r_2exp(u.get_mpz_t(), u.get_mpz_t(), q);
    u += high;
    if (u >= m) u -= m;
  }
  mpz_class inverse = 9;
  mpz_invert(inverse.get_mpz_t(), inverse.get_mpz_t(), m.get_mpz_t());
  const mpz_class v = u * inverse % m;
  const mpz_class low = v & ((mpz_class(1) << 64) - 1);
  char text[40];
  std::snprintf(text, sizeof text, "res64: %016llX",
                static_cast<unsigned long long>(mpz_get_ui(low.get_mpz_t())));
  return text;
}

// The two runs go on while GMP computes the res64 they must give.
TEST(ProbablePrimeHeld, OnOneThreadAndOnFourShiftedGiveGmpsRes64) {
  constexpr std::int32_t q = 170401;  // 2^14 words
  std::vector<tarvo_test::running_tarvo> running;
  for (const auto& extra : std::vector<std::vector<std::string>>{
           {"--threads", "1"}, {"--threads", "4", "--shift", "98765"}}) {
    std::vector<std::string> args{std::to_string(q), "QUIET", "--prp", "--res64"};
    args.insert(args.end(), extra.begin(), extra.end());
    running.push_back(tarvo_test::start_tarvo(args));
  }
  const std::string expected = prp_res64_line(q);
  for (auto& r : running) {
    const auto run = tarvo_test::finish_tarvo(r, 0);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "2^170401-1 Not prime");
    EXPECT_EQ(lines[1], expected);
  }
}

}  // namespace
