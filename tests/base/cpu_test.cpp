// The cores a run may use: the affinity mask, and a control group's CPU
// quota read from its files.
#include <gtest/gtest.h>

#include <sched.h>

#include "base/cpu.h"

namespace {

TEST(UsableCores, AreWithinTheAffinityMask) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_GE(tarvo::usable_cores(), 1);
  EXPECT_LE(tarvo::usable_cores(), CPU_COUNT(&allowed));
}

TEST(CoresInQuota, RoundUpAndSayNoneForNoQuota) {
  const struct {
    const char* text;
    std::int32_t cores;
  } cases[] = {
      {"max 100000\n", 0},      // cpu.max without a quota
      {"-1 100000", 0},         // the older files without one
      {"200000 100000\n", 2},   // two whole cores
      {"150000 100000", 2},     // a core and a half: both are kept busy in turn
      {"50000 100000", 1},      // half a core
      {"100000 100000", 1},
      {"400000 50000\n", 8},
      {"", 0},
      {"max", 0},
      {"abc 100000", 0},
      {"100000 0", 0},
      {"100000 -5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tarvo::cores_in_quota(c.text), c.cores) << '"' << c.text << '"';
}

}  // namespace
