// The runner's adaptive hold-back: how many helpers take parts as the looks
// find the process's threads preempted or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/helper_share.h"

namespace {

// More preemptions than threads taking parts: the look finds the cores
// wanted elsewhere.
long busy(std::uint32_t on) { return static_cast<long>(on) + 2; }
// As many as there are threads taking parts: a preemption now and then.
long calm(std::uint32_t on) { return static_cast<long>(on) + 1; }

// Calm looks until one more helper takes parts; 0 if none has after 1000.
int looks_until_one_more(tarvo::helper_share& share, std::uint32_t& on, std::uint32_t most) {
  for (int looks = 1; looks <= 1000; ++looks) {
    const std::uint32_t next = share.after_look(calm(on), on, most);
    if (next != on) {
      EXPECT_EQ(next, on + 1) << "after " << looks << " calm looks";
      on = next;
      return looks;
    }
  }
  return 0;
}

TEST(HelperShare, EachBusyLookHoldsOneMoreBackDownToNone) {
  tarvo::helper_share share;
  std::uint32_t on = 7;
  for (std::uint32_t expected = 6; expected + 1 > 0; --expected) {
    on = share.after_look(busy(on), on, 7);
    EXPECT_EQ(on, expected);
  }
  EXPECT_EQ(share.after_look(1000, 0, 7), 0u);
}

TEST(HelperShare, APreemptionPerThreadTakingPartsHoldsNoneBack) {
  tarvo::helper_share share;
  for (const std::uint32_t on : {0u, 1u, 3u, 14u}) {
    for (int look = 0; look < 3; ++look) {
      EXPECT_GE(share.after_look(calm(on), on, 14), on) << on << " helpers on";
    }
  }
}

TEST(HelperShare, CalmLooksTakeThemBackOneAtATimeUpToAll) {
  tarvo::helper_share share;
  std::uint32_t on = 0;
  for (int taken_back = 0; taken_back < 3; ++taken_back) {
    EXPECT_EQ(looks_until_one_more(share, on, 3), tarvo::calm_looks);
  }
  EXPECT_EQ(on, 3u);
  for (int look = 0; look < 100; ++look) EXPECT_EQ(share.after_look(0, 3, 3), 3u);
}

// A helper held back again right after it was taken back doubles the calm
// looks the next one waits for, up to most_calm_looks; one that stays for
// calm_looks looks brings the wait back to calm_looks.
TEST(HelperShare, OneHeldBackAgainSoonMakesTheNextWaitTwiceAsLong) {
  tarvo::helper_share share;
  std::uint32_t on = 2;
  on = share.after_look(busy(on), on, 4);
  ASSERT_EQ(on, 1u);
  std::vector<int> waits;
  for (int round = 0; round < 7; ++round) {
    waits.push_back(looks_until_one_more(share, on, 4));
    on = share.after_look(busy(on), on, 4);
  }
  const int m = tarvo::most_calm_looks;
  EXPECT_EQ(waits, (std::vector<int>{4, 8, 16, 32, 64, m, m}));
  // These stay: each calm_looks looks one more, up to all four.
  EXPECT_EQ(looks_until_one_more(share, on, 4), m);
  EXPECT_EQ(looks_until_one_more(share, on, 4), tarvo::calm_looks);
  EXPECT_EQ(looks_until_one_more(share, on, 4), tarvo::calm_looks);
  ASSERT_EQ(on, 4u);
  for (int look = 0; look < tarvo::calm_looks; ++look) on = share.after_look(calm(on), on, 4);
  // One held back after it had stayed: the next wait is calm_looks again.
  on = share.after_look(busy(on), on, 4);
  ASSERT_EQ(on, 3u);
  EXPECT_EQ(looks_until_one_more(share, on, 4), tarvo::calm_looks);
}

}  // namespace
