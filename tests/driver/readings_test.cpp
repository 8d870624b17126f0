// The Jacobi self-check and the res64 line, against GMP.
#include "driver/readings.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "layout/words.h"
#include "support/command.h"
#include "support/exact.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::run_tarvo;

TEST(SelfCheck, AppliesToPrimeExponentsFromThree) {
  for (std::int32_t q : {3, 5, 11, 4423, 216091}) EXPECT_TRUE(tarvo::self_check_applies(q)) << q;
  for (std::int32_t q : {1, 2, 4, 9, 15, 64, 4096, 216093}) {
    EXPECT_FALSE(tarvo::self_check_applies(q)) << q;
  }
}

// Every step of the recurrence passes, whether 2^q - 1 is prime (127) or
// not (11, 4421); the same words with 1 more fail.
TEST(SelfCheck, EveryStepPassesAndAWrongWordFails) {
  for (std::int32_t q : {11, 127, 4421}) {
    const tarvo::engine& e = tarvo::set_up_run(q);
    std::vector<double> x(tarvo::n, 0.0), read(tarvo::n);
    x[0] = 4.0;
    e.hold(x.data());
    int failed_with_one_more = 0;
    for (std::int32_t k = 1; k <= q - 2; ++k) {
      e.step();
      e.read(read.data());
      ASSERT_TRUE(tarvo::self_check_passes(read.data(), q)) << q << " step " << k;
      read[1] += 1.0;
      failed_with_one_more += tarvo::self_check_passes(read.data(), q) ? 0 : 1;
    }
    e.release();
    // J(a + 2^e_1 | m) is -1 or +1 as it falls: about half of them fail.
    EXPECT_GT(failed_with_one_more, (q - 2) / 4) << q;
    tarvo::tear_down_run();
  }
}

TEST(Res64, IsTheLow64BitsOfTheFinalResidueAsGmpComputesIt) {
  // Primes and composites, b = 0 (64, 96, 4096) and b >= 1, lengths 2 to 4096.
  for (std::int32_t q : {3, 7, 11, 64, 96, 127, 521, 1277, 4096, 4423, 10007, 23209, 44497}) {
    const auto result = run_tarvo({std::to_string(q), "QUIET", "--res64"});
    ASSERT_EQ(result.status, 0) << q << ": " << result.err;
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[1], tarvo_test::res64_line(q)) << q;
  }
}

TEST(Res64, HasNoLineWithoutARecurrence) {
  for (const char* q : {"1", "2"}) {
    const auto lines = lines_of(run_tarvo({q, "--res64"}).out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("res64"), std::string::npos);
  }
}

}  // namespace
