// The fast linear passes against the plain ones, bit for bit: words (zero
// signs included) and errors, on realistic, random and adversarial inputs,
// with the words in their own order and, where the engine holds them so, in
// the transform's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/runner.h"
#include "engine/engine.h"
#include "fast/held/held.h"
#include "fast/held/scrambled.h"
#include "fast/linear/linear.h"
#include "fast/plan.h"
#include "fast/transform/transform.h"
#include "fast/word_tables.h"
#include "plain/residue.h"
#include "support/paths.h"
#include "support/runs.h"

namespace {

using tarvo_test::bits_of;
using tarvo_test::first_difference;
using tarvo_test::random_residue;
using tarvo_test::words;

#define EXPECT_SAME_BITS(a, b) \
  EXPECT_EQ(first_difference(a, b), -1) << "word " << first_difference(a, b)

double base_of(std::int32_t j) { return tarvo::long_word[j] ? tarvo::high : tarvo::low; }

// What addsignal sees in a real step: the gathered convolution outputs.
words convolution_outputs(words x) {
  tarvo::fast_weighted_self_convolution(x.data());
  return x;
}

struct rounding_result {
  words x;
  double err;
};

rounding_result plain_rounding(words x) {
  const double err = tarvo::addsignal(x.data());
  return {x, err};
}

rounding_result fast_rounding(words x) {
  const double err = tarvo::fast_addsignal(x.data());
  return {x, err};
}

void expect_same_rounding(const words& input, const char* what) {
  const rounding_result plain = plain_rounding(input);
  const rounding_result fast = fast_rounding(input);
  EXPECT_EQ(first_difference(fast.x, plain.x), -1)
      << what << ": word " << first_difference(fast.x, plain.x);
  EXPECT_EQ(bits_of(fast.err), bits_of(plain.err)) << what << ": " << fast.err << " vs "
                                                   << plain.err;
}

// The same passes on the words in the transform's order, where the steps
// hold them so: unless the pass declines (then the step is taken again
// another way), the words and the error of the plain passes. Returns false
// where it declined.
bool same_or_declined_in_scrambled_order(const words& input, const words& plain,
                                         double plain_err, const std::string& what) {
  if (!tarvo::fast::plan.held_in_transform_order) return true;
  words z(tarvo::n), got(tarvo::n);
  tarvo::fast_permute(input.data(), z.data());
  double err = -1.0;
  const std::unique_ptr<double, void (*)(void*)> room(
      tarvo::allocate_array<double>(tarvo::scrambled_pass_room_length(tarvo::n)), std::free);
  if (!tarvo::scrambled_linear_passes(z.data(), room.get(), &err)) return false;
  tarvo::fast_permute(z.data(), got.data());
  EXPECT_EQ(first_difference(got, plain), -1)
      << what << ", in the transform's order: word " << first_difference(got, plain);
  EXPECT_EQ(bits_of(err), bits_of(plain_err)) << what << ", in the transform's order";
  return true;
}

// The three passes merged, as a fast step runs them, against the plain ones;
// returns whether the passes in the transform's order took the words.
bool expect_same_linear_passes(const words& input, const std::string& what) {
  words plain = input;
  const double plain_err = tarvo::addsignal(plain.data());
  tarvo::patch(plain.data());
  tarvo::check_balanced(plain.data());
  words fast = input;
  const double fast_err = tarvo::fast_linear_passes(fast.data());
  EXPECT_EQ(first_difference(fast, plain), -1) << what << ": word " << first_difference(fast, plain);
  EXPECT_EQ(bits_of(fast_err), bits_of(plain_err)) << what;
  return same_or_declined_in_scrambled_order(input, plain, plain_err, what);
}

// Whether the fast pass vouched for its own result (rather than handing over
// to the plain one); when it does, the result must be the plain one.
bool accepted_and_same(const words& input) {
  words x = input;
  double err = -1.0;
  if (!tarvo::rounded_ahead(x.data(), &err)) {
    EXPECT_SAME_BITS(x, input);  // declined: the words are as they were
    return false;
  }
  const rounding_result plain = plain_rounding(input);
  EXPECT_SAME_BITS(x, plain.x);
  EXPECT_EQ(bits_of(err), bits_of(plain.err));
  return true;
}

// Layouts: n = 2 and 4, b = 0 ones (q a multiple of n), lengths up to 2^16,
// and words from 10 bits (the short end of a transform length's range:
// 11300, 700000) to 22 bits.
const std::int32_t layouts[] = {5,     6,     31,    64,     89,      127,     521,    1024,
                                1279,  4423,  9689,  11300,  86243,   700000,  1245184, 1257787};
// Those with eight words or more, which the fast rounding pass takes itself.
const std::int32_t rounding_layouts[] = {127,   521,   1024,  1279,   4423,    9689,
                                         11300, 86243, 700000, 1245184, 1257787};

// A layout (its exponent) and the vector path the fast engine takes.
struct layout_case {
  std::int32_t q;
  tarvo_test::vector_path path;
};

std::ostream& operator<<(std::ostream& out, const layout_case& c) {
  return out << c.q << " on " << c.path;
}

// The passes in the words' own order have lanes of their own, the same on
// every path: their layouts run on the AVX2 path. The others run on each.
template <std::size_t count>
std::vector<layout_case> on_avx2(const std::int32_t (&qs)[count]) {
  std::vector<layout_case> cases;
  for (const std::int32_t q : qs) cases.push_back({q, tarvo_test::vector_path::avx2});
  return cases;
}

template <std::size_t count>
std::vector<layout_case> on_every_path(const std::int32_t (&qs)[count]) {
  std::vector<layout_case> cases;
  for (const tarvo_test::vector_path path : tarvo_test::every_path) {
    for (const std::int32_t q : qs) cases.push_back({q, path});
  }
  return cases;
}

// The set-up of the run for the layout, with the fast engine on the path.
class FastLayout : public testing::TestWithParam<layout_case> {
 protected:
  void SetUp() override {
    if (!tarvo::fast::path_runs(GetParam().path)) {
      GTEST_SKIP() << "this processor does not run the " << GetParam().path << " path";
    }
    tarvo::fast::force_vector_path(GetParam().path);
    ASSERT_EQ(tarvo::set_up_run(GetParam().q).kind, tarvo::engine_kind::fast);
  }
  void TearDown() override {
    tarvo::tear_down_run();
    tarvo::fast::force_default_path();
  }
  std::mt19937_64 rng{static_cast<std::uint64_t>(GetParam().q)};
};

using FastRounding = FastLayout;

TEST_P(FastRounding, MatchesThePlainPassOnConvolutionOutputs) {
  int accepted = 0;
  for (int trial = 0; trial < 4; ++trial) {
    const words input = convolution_outputs(random_residue(rng));
    expect_same_rounding(input, "convolution outputs");
    accepted += accepted_and_same(input);
  }
  // Full residues are the case the fast pass exists for: it must take them
  // itself.
  EXPECT_EQ(accepted, 4);
}

TEST_P(FastRounding, MatchesThePlainPassOnNearIntegersOfEverySize) {
  // Magnitudes from 0 to 2^52 and beyond, both signs, fractions near and at
  // one half, tiny ones that make the plain digit additions inexact, and
  // negative zeros.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int top_bit : {0, 1, 5, 17, 30, 40, 46, 50, 51, 52, 53, 60}) {
    words x(tarvo::n);
    for (double& v : x) {
      const double magnitude = std::floor(std::ldexp(unit(rng), top_bit));
      const double pick = unit(rng);
      const double fraction = pick < 0.1   ? 0.5
                              : pick < 0.2 ? 1e-13
                              : pick < 0.3 ? 0.0
                                           : (unit(rng) - 0.5) * 0.6;
      v = (unit(rng) < 0.5 ? -1.0 : 1.0) * (magnitude + fraction);
      if (pick > 0.95) v = -0.0;
    }
    expect_same_rounding(x, "near integers");
    const bool accepted = accepted_and_same(x);
    // Words near zero, ties and fractions are taken word by word; only values
    // past 2^52 or chains longer than four words are handed over.
    if (top_bit <= 52 && top_bit + 2 < 4 * std::ilogb(tarvo::low)) {
      EXPECT_TRUE(accepted) << "top bit " << top_bit;
    }
  }
}

TEST_P(FastRounding, MatchesThePlainPassOnAdversarialWords) {
  const double big = std::ldexp(1.0, 51);
  const std::int32_t top = tarvo::n - 1;
  const struct {
    const char* what;
    std::vector<std::pair<std::int32_t, double>> set;  // word, value; others 0
  } cases[] = {
      {"all zero", {}},
      {"negative zeros", {{0, -0.0}, {1, -0.0}, {top, -0.0}}},
      // Word 0's chain carries 2 into word 1, which holds -0.5 (1.5 after
      // it) or 2.5 (5.5 after a carry of 3): a tie whose sign the digits flip
      // or keep.
      {"tie flipped by a carry", {{0, 2 * tarvo::high * 1.0 + 1.0}, {1 % tarvo::n, -0.5}}},
      {"tie kept by a carry", {{0, tarvo::high * 3.0}, {1 % tarvo::n, 2.5}}},
      {"long chain", {{0, big - 0.25}, {1 % tarvo::n, -(big - 0.75)}}},
      {"chain over the top", {{top, big + 0.375}, {top - 1, -big + 0.125}}},
      {"binade edge", {{0, big}, {1 % tarvo::n, 2 * big - 0.25}}},
      {"tiny word under a carry", {{0, big}, {1 % tarvo::n, 3e-14}, {2 % tarvo::n, -1e-300}}},
      {"past the exact range", {{0, 4 * big + 2.0}, {1 % tarvo::n, 1.25}}},
      // Found in the last block, after the blocks below were rounded.
      {"past the exact range near the top",
       {{1 % tarvo::n, 1.25}, {std::max<std::int32_t>(0, top - 4), 4 * big + 2.0}}},
      {"not a number", {{1 % tarvo::n, std::numeric_limits<double>::quiet_NaN()}}},
      {"infinite", {{0, 3.0}, {top, -HUGE_VAL}}},
  };
  for (const auto& c : cases) {
    words x(tarvo::n, 0.0);
    for (const auto& [j, v] : c.set) x[j] = v;
    expect_same_rounding(x, c.what);
    accepted_and_same(x);
    expect_same_linear_passes(x, c.what);
  }
}

// Word 2 gets a digit 1 from the chain of word 0, then a digit -1 from that
// of word 1. Just below 2^40 with a fraction of half its last place short of
// one half, the first addition crosses into the next binade and rounds to a
// fraction of exactly one half, which the second keeps: the plain pass rounds
// a tie, where the exact sum would not be one. The fast pass must take that
// word in the plain order itself rather than hand the step over.
TEST_P(FastRounding, MatchesThePlainPassWhenItsDigitAdditionsRound) {
  const int bits0 = std::ilogb(base_of(0)), bits1 = std::ilogb(base_of(1));
  words x(tarvo::n, 0.0);
  x[0] = std::ldexp(1.0, bits0 + bits1);  // digits 0, 0, 1
  x[1] = -std::ldexp(1.0, bits1);         // digits 0, -1
  x[2] = std::ldexp(1.0, 40) - 0.5 - std::ldexp(1.0, -13);
  expect_same_rounding(x, "digit additions that round");
  expect_same_linear_passes(x, "digit additions that round");
  EXPECT_TRUE(accepted_and_same(x));
  EXPECT_EQ(plain_rounding(x).err, 0.5);  // the case is what it says
}

// The same with three digits owed, mask, mask and 2 for word 3's mask: more
// than two masks, as much as the word's bound. Word 3 sits that far below
// 2^(E+1) with a fraction of half its last place short of one half; the last
// digit takes it past 2^(E+1), where that fraction rounds to one half, a tie.
// Only the exact form of the check sees this word.
TEST_P(FastRounding, MatchesThePlainPassWhenThreeLargeDigitsCrossABinade) {
  auto bits = [](std::int32_t j) { return std::ilogb(base_of(j)); };
  const int below = bits(0) + bits(1) + bits(2), window = bits(3) + bits(4) + bits(5) + bits(6);
  const int top = std::min(49, window - 2);  // E: the tie needs E <= 49
  if (below + 1 >= 53) GTEST_SKIP() << "word 0's chain would reach 2^53";
  const double mask = base_of(3) - 1;
  words x(tarvo::n, 0.0);
  x[0] = std::ldexp(2.0, below);
  x[1] = std::ldexp(mask, bits(1) + bits(2));
  x[2] = std::ldexp(mask, bits(2));
  x[3] = std::ldexp(1.0, top + 1) - 2 * mask - 1.5 - std::ldexp(1.0, top - 52);
  expect_same_rounding(x, "three digits across a binade");
  EXPECT_TRUE(accepted_and_same(x));
  expect_same_linear_passes(x, "three digits across a binade");
  EXPECT_EQ(plain_rounding(x).err, 0.5);  // the case is what it says
}

// A chain past its four words among words that all pass the check, so that
// no word around it is redone one by one: only the window test of the whole
// pass sees it, and must hand the pass over.
TEST_P(FastRounding, HandsOverAChainPastItsWindowAmongWordsThatPassTheCheck) {
  auto bits = [](std::int32_t j) { return std::ilogb(base_of(j % tarvo::n)); };
  words x(tarvo::n);
  // Clear of zero and of the tops of their binades, with short chains.
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    x[j] = (j % 2 ? -1.25 : 1.25) * std::ldexp(1.0, 2 * bits(j));
  }
  const std::int32_t long_one = tarvo::n / 2 + 1;
  const int window = bits(long_one) + bits(long_one + 1) + bits(long_one + 2) + bits(long_one + 3);
  if (window > 50) GTEST_SKIP() << "a chain that long would reach 2^52";
  x[long_one] = 1.25 * std::ldexp(1.0, window);
  expect_same_rounding(x, "a chain past its window");
  expect_same_linear_passes(x, "a chain past its window");
  EXPECT_FALSE(accepted_and_same(x));
}

TEST_P(FastRounding, ReportsAValueThatIsNotFiniteWithoutDistributingIt) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL}) {
    words x = random_residue(rng);
    x[tarvo::n / 2] = bad;
    const rounding_result fast = fast_rounding(x);
    EXPECT_GE(fast.err, 0.5);
    x[tarvo::n / 2] = 0.0;
    const rounding_result plain = plain_rounding(x);
    EXPECT_SAME_BITS(fast.x, plain.x);
  }
}

// The chains of a block's quarters run side by side, each later quarter first
// as if no chain came into it, and are then redone the plain way from its
// start (and from each word near zero) until three words in a row agree. The
// words at which that can go wrong, for every quarter start s of every block:
// a chain running across s, a carry that keeps changing words far past s,
// words near zero just after s, and all of those in every quarter at once.
// Blocks are of 256 words (the whole transform when shorter).
std::vector<std::int32_t> quarter_starts() {
  const std::int32_t block = std::min<std::int32_t>(tarvo::n, 256), quarter = block / 4;
  std::vector<std::int32_t> starts;
  for (std::int32_t s = quarter; s < tarvo::n; s += quarter) starts.push_back(s);
  return starts;
}

// The largest value whose chain stays within its own word and the next three.
double largest_in_window(std::int32_t j) {
  int bits = 0;
  for (std::int32_t t = 0; t < 4; ++t) bits += std::ilogb(base_of((j + t) % tarvo::n));
  return std::ldexp(1.0, std::min(bits, 52)) - 1;
}

struct quarter_case {
  const char* what;
  // Sets the words around quarter start s (the words below s first).
  std::function<void(words&, std::int32_t, std::mt19937_64&)> around;
};

const quarter_case quarter_cases[] = {
    {"a chain from each of the three words below s runs across it",
     [](words& x, std::int32_t s, std::mt19937_64& rng) {
       for (std::int32_t j = std::max(0, s - 3); j < s; ++j) {
         const double top = largest_in_window(j);
         x[j] = std::floor(std::uniform_real_distribution<double>(0.5, 1.0)(rng) * top) *
                (rng() % 2 ? 1 : -1);
       }
     }},
    {"digits at their mask from s on, so the carry into s runs through all of them",
     [](words& x, std::int32_t s, std::mt19937_64&) {
       x[s - 1] = base_of(s - 1);  // digit 0, a carry of 1 into s
       const std::int32_t end = std::min<std::int32_t>(tarvo::n, s + 40);
       for (std::int32_t j = s; j < end; ++j) x[j] = base_of(j) - 1;
     }},
    {"negative digits at their mask from s on, under a negative carry",
     [](words& x, std::int32_t s, std::mt19937_64&) {
       x[s - 1] = -base_of(s - 1);
       const std::int32_t end = std::min<std::int32_t>(tarvo::n, s + 40);
       for (std::int32_t j = s; j < end; ++j) x[j] = 1 - base_of(j);
     }},
    {"a carry through a whole quarter, ending where words from three below the next start "
     "agree, with a chain reaching past that start",
     [](words& x, std::int32_t s, std::mt19937_64&) {
       const std::int32_t quarter = std::min<std::int32_t>(tarvo::n, 256) / 4;
       const std::int32_t next = s + quarter;
       if (quarter < 4 || (s / quarter) % 2 == 0 || next >= tarvo::n) return;
       x[s - 1] = base_of(s - 1);  // a carry of 1 into s
       for (std::int32_t j = s; j < next - 3; ++j) x[j] = base_of(j) - 1;
       x[next - 3] = x[next - 2] = x[next] = 0.0;  // the carry ends at next - 3
       x[next - 1] = base_of(next - 1) * base_of(next);  // a digit 1 into next + 1 only
     }},
    // Each later quarter's lane first runs over the eight words below its
    // start from no chain; a carry through all of them leaves its chains
    // wrong at the start, and a word near zero among them its chain.
    {"a carry from thirteen words below s through every word up to s",
     [](words& x, std::int32_t s, std::mt19937_64&) {
       const std::int32_t from = std::max(0, s - 13);
       x[from] = base_of(from);  // digit 0, a carry of 1 into the next word
       for (std::int32_t j = from + 1; j < s; ++j) x[j] = base_of(j) - 1;
     }},
    {"words near zero just below s under chains from below them",
     [](words& x, std::int32_t s, std::mt19937_64& rng) {
       for (std::int32_t j = std::max(0, s - 6); j < s - 3; ++j) x[j] = largest_in_window(j) * 0.75;
       const double near_zero[] = {0.3, -0.0, -0.4};
       for (std::int32_t t = 1; t <= 3 && s - t >= 0; ++t) {
         x[s - t] = near_zero[(t + rng() % 3) % 3];
       }
     }},
    {"words near zero at s, s + 1 and s + 2 under chains from below",
     [](words& x, std::int32_t s, std::mt19937_64& rng) {
       for (std::int32_t j = std::max(0, s - 3); j < s; ++j) x[j] = largest_in_window(j) * 0.75;
       const double near_zero[] = {0.3, -0.0, -0.4};
       for (std::int32_t t = 0; t < 3 && s + t < tarvo::n; ++t) {
         x[s + t] = near_zero[(t + rng() % 3) % 3];
       }
     }},
};

TEST_P(FastRounding, MatchesThePlainPassAroundEveryQuarterStart) {
  for (const quarter_case& c : quarter_cases) {
    for (bool on_outputs : {false, true}) {
      words x = on_outputs ? convolution_outputs(random_residue(rng)) : words(tarvo::n, 0.0);
      if (on_outputs) {
        for (double& v : x) v = std::nearbyint(v);
      }
      for (std::int32_t s : quarter_starts()) c.around(x, s, rng);
      const std::string what = std::string(c.what) + (on_outputs ? ", among outputs" : "");
      expect_same_rounding(x, what.c_str());
      expect_same_linear_passes(x, what);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FastRounding, testing::ValuesIn(on_avx2(rounding_layouts)));

// With fewer than eight words a chain could reach a word twice: the fast
// pass hands every such layout to the plain one, leaving the words as they
// were.
using ShortRounding = FastLayout;

TEST_P(ShortRounding, HandsEveryInputToThePlainPass) {
  ASSERT_LT(tarvo::n, 8);
  for (int trial = 0; trial < 4; ++trial) {
    const words input = convolution_outputs(random_residue(rng));
    EXPECT_FALSE(accepted_and_same(input));
  }
}

const std::int32_t short_layouts[] = {5, 6, 31, 64, 89};
INSTANTIATE_TEST_SUITE_P(Layouts, ShortRounding, testing::ValuesIn(on_avx2(short_layouts)));

words plain_patched(words x) {
  tarvo::patch(x.data());
  return x;
}

words fast_patched(words x) {
  tarvo::fast_patch(x.data());
  return x;
}

using FastBalancing = FastLayout;

TEST_P(FastBalancing, MatchesThePlainPassOnWhatRoundingLeaves) {
  for (int trial = 0; trial < 4; ++trial) {
    words x = convolution_outputs(random_residue(rng));
    tarvo::addsignal(x.data());
    EXPECT_SAME_BITS(fast_patched(x), plain_patched(x));
  }
}

TEST_P(FastBalancing, MatchesThePlainPassNearTheLimitsAndFarOutside) {
  // Integers within a few bases of zero, many of them on or next to a limit
  // (+-h, +-3h, +-h +- 1), so that an incoming carry decides the outgoing
  // one; words far outside make carries beyond 1, and negative zeros test
  // the zero signs.
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> offset(-1, 1);
  for (int spread : {1, 2, 5, 40}) {
    words x(tarvo::n);
    for (std::int32_t j = 0; j < tarvo::n; ++j) {
      const double base = base_of(j), half = base * 0.5;
      std::uniform_int_distribution<std::int64_t> any(-static_cast<std::int64_t>(spread * base),
                                                      static_cast<std::int64_t>(spread * base));
      switch (kind(rng)) {
        case 0: x[j] = half + offset(rng); break;
        case 1: x[j] = -half + offset(rng); break;
        case 2: x[j] = 3 * half * (offset(rng) | 1) + offset(rng); break;
        case 3: x[j] = -0.0; break;
        case 4: x[j] = 0.0; break;
        default: x[j] = static_cast<double>(any(rng));
      }
    }
    EXPECT_SAME_BITS(fast_patched(x), plain_patched(x)) << "spread " << spread;
    expect_same_linear_passes(x, "spread " + std::to_string(spread));
  }
}

TEST_P(FastBalancing, MatchesThePlainPassOnCarriesAroundTheTop) {
  const std::int32_t top = tarvo::n - 1;
  const double top_half = base_of(top) * 0.5, first_half = base_of(0) * 0.5;
  const struct {
    const char* what;
    std::function<void(words&)> set;
  } cases[] = {
      {"one carry into word 0", [&](words& x) { x[top] = top_half; }},
      {"word 0 passes it on", [&](words& x) { x[top] = top_half, x[0] = first_half - 1; }},
      {"the carry runs around", [&](words& x) { x[top] = -3 * top_half, x[0] = -first_half; }},
      {"a carry through every word",
       [&](words& x) {
         x[0] = first_half;
         for (std::int32_t j = 1; j < tarvo::n; ++j) x[j] = base_of(j) * 0.5 - 1;
       }},
      {"negative zero in word 0", [&](words& x) { x[0] = -0.0, x[top] = 1.0; }},
  };
  for (const auto& c : cases) {
    words x(tarvo::n, 0.0);
    c.set(x);
    EXPECT_SAME_BITS(fast_patched(x), plain_patched(x)) << c.what;
    expect_same_linear_passes(x, c.what);
  }
}

TEST_P(FastBalancing, CheckAcceptsBothLimits) {
  words x(tarvo::n);
  for (std::int32_t j = 0; j < tarvo::n; ++j) x[j] = (j % 2 ? -0.5 : 0.5) * base_of(j);
  tarvo::fast_check_balanced(x.data());
}

using FastBalancingDeathTest = FastBalancing;

// The message names the plain check's file and line: the same run reports a
// failure the same way with either engine.
TEST_P(FastBalancingDeathTest, CheckEndsTheRunLikeThePlainOneOnePastALimit) {
  for (const std::int32_t j : {std::int32_t{0}, tarvo::n / 2, tarvo::n - 1}) {
    for (const double sign : {1.0, -1.0}) {
      words x(tarvo::n, 0.0);
      x[j] = sign * (base_of(j) * 0.5 + 1.0);
      EXPECT_EXIT(tarvo::fast_check_balanced(x.data()), testing::ExitedWithCode(20),
                  "^Assertion \\(\\(\\*ptrx<=limit\\)&&\\(\\*ptrx>=-limit\\)\\) failed in "
                  "file patch\\.cpp at line [0-9]+\n\nAbnormal program termination\n$")
          << "word " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FastBalancing, testing::ValuesIn(on_avx2(layouts)));
INSTANTIATE_TEST_SUITE_P(Layouts, FastBalancingDeathTest, testing::ValuesIn(on_avx2(layouts)));

// The merged passes: the balancing guesses carries before the wrap-around
// digits reach words 0 to 2, corrects them afterwards and leaves most of the
// range check out, so it is checked on what makes each of those go wrong
// (and on every input of the rounding and balancing tests above).
using FastLinearPasses = FastLayout;

TEST_P(FastLinearPasses, MatchThePlainPassesOnConvolutionOutputs) {
  for (int trial = 0; trial < 4; ++trial) {
    expect_same_linear_passes(convolution_outputs(random_residue(rng)), "convolution outputs");
  }
}

TEST_P(FastLinearPasses, MatchThePlainPassesOnNearIntegersOfEverySize) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int top_bit : {0, 1, 5, 17, 30, 40, 46, 50, 51, 52, 53, 60}) {
    words x(tarvo::n);
    for (double& v : x) {
      const double fraction = unit(rng) < 0.2 ? 0.5 : (unit(rng) - 0.5) * 0.6;
      v = (unit(rng) < 0.5 ? -1.0 : 1.0) * (std::floor(std::ldexp(unit(rng), top_bit)) + fraction);
      if (unit(rng) > 0.95) v = -0.0;
    }
    expect_same_linear_passes(x, "top bit " + std::to_string(top_bit));
  }
}

// Small integers round to themselves and spread no further than the next
// word, so they set the digits the balancing sees: many on or next to a
// limit, where an incoming carry decides the outgoing one, and runs of them
// that pass a carry along.
TEST_P(FastLinearPasses, MatchThePlainPassesOnDigitsAtTheLimits) {
  std::uniform_int_distribution<int> kind(0, 7);
  std::uniform_int_distribution<int> offset(-2, 2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 6; ++trial) {
    words x(tarvo::n);
    for (std::int32_t j = 0; j < tarvo::n; ++j) {
      const double half = base_of(j) * 0.5;
      switch (kind(rng)) {
        case 0: x[j] = half + offset(rng); break;
        case 1: x[j] = -half + offset(rng); break;
        case 2: x[j] = (trial % 2 ? -1 : 1) * (half - 1); break;
        case 3: x[j] = base_of(j) * offset(rng) + offset(rng); break;
        default: x[j] = std::floor((unit(rng) - 0.5) * 2 * half);
      }
    }
    expect_same_linear_passes(x, "digits at the limits, trial " + std::to_string(trial));
  }
}

TEST_P(FastLinearPasses, MatchThePlainPassesOnCarriesAroundTheTopAndThroughWordsZeroToTwo) {
  if (tarvo::n < 8) GTEST_SKIP() << "the merged pass needs eight words";
  const std::int32_t top = tarvo::n - 1;
  const double top_half = base_of(top) * 0.5;
  auto half = [](std::int32_t j) { return base_of(j) * 0.5; };
  const struct {
    const char* what;
    std::function<void(words&)> set;
  } cases[] = {
      {"one carry into word 0", [&](words& x) { x[top] = top_half; }},
      // The chain of the top word brings word 0 to its limit; its carry runs
      // through words 1 and 2 into word 3, which was balanced on a guess of
      // 0, and on up.
      {"wrap-around digits change the carry into word 3",
       [&](words& x) {
         x[top] = std::ldexp(half(0), std::ilogb(base_of(top)));
         for (std::int32_t j = 1; j < 6; ++j) x[j] = half(j) - 1;
       }},
      {"word 0 at its limit after the wrap-around",
       [&](words& x) { x[top] = std::ldexp(1.0, std::ilogb(base_of(top))), x[0] = half(0) - 1; }},
      {"a carry through every word",
       [&](words& x) {
         x[0] = half(0);
         for (std::int32_t j = 1; j < tarvo::n; ++j) x[j] = half(j) - 1;
       }},
      {"a negative carry through every word and around",
       [&](words& x) {
         for (std::int32_t j = 0; j < tarvo::n; ++j) x[j] = -half(j);
         x[0] = -half(0) - 1;
       }},
      {"a carry through the words above word 3 from word 2",
       [&](words& x) {
         x[2] = half(2);
         for (std::int32_t j = 3; j < tarvo::n; ++j) x[j] = half(j) - 1;
       }},
  };
  for (const auto& c : cases) {
    words x(tarvo::n, 0.0);
    c.set(x);
    expect_same_linear_passes(x, c.what);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FastLinearPasses, testing::ValuesIn(on_every_path(layouts)));

// Words held in the transform's order run in segments of n/64 words side by
// side, in blocks of 32 rows, each segment's lane starting from a lead-in
// over the last 8 words of the segment below. Checked where that goes
// wrong: a chain that the lead-in misses (the segment's first block is then
// redone; the pass must decline where that changes the chains past the
// block), carries across a segment's start, and a word that fails the check
// at a block's end, whose chains the next block must take; and on realistic
// inputs, which it must take.
using ScrambledPasses = FastLayout;

constexpr std::int32_t segments = 64;
constexpr std::int32_t block_rows = 32;

TEST_P(ScrambledPasses, TakeConvolutionOutputs) {
  ASSERT_TRUE(tarvo::fast::plan.held_in_transform_order);
  for (int trial = 0; trial < 4; ++trial) {
    EXPECT_TRUE(expect_same_linear_passes(convolution_outputs(random_residue(rng)), "outputs"));
  }
}

// A zero, of either sign, fails the check: the lanes take any sign for it
// (on the 512-bit path a -0.0 counts as negative) and the repair redoes it
// from the chains below. So zeros of both signs under the digits that large
// words owe them, and runs of them, with realistic words around.
TEST_P(ScrambledPasses, MatchThePlainPassesOnZerosUnderOwedDigits) {
  std::uniform_int_distribution<std::int32_t> anywhere(8, tarvo::n - 8);
  for (int trial = 0; trial < 4; ++trial) {
    words x = convolution_outputs(random_residue(rng));
    for (int i = 0; i < 200; ++i) {
      const std::int32_t j = anywhere(rng);
      const double zero = (i + trial) % 2 ? -0.0 : 0.0;
      x[j] = zero;
      if (i % 5 == 0) x[j + 1] = x[j + 2] = -zero;
      if (i % 7 == 0) x[j - 1] = (i % 2 ? -1.0 : 1.0) * std::ldexp(3.0, 2 * std::ilogb(tarvo::low));
    }
    EXPECT_TRUE(expect_same_linear_passes(x, "zeros, trial " + std::to_string(trial)));
  }
}

TEST_P(ScrambledPasses, MatchThePlainPassesWhereSegmentsMeet) {
  const std::int32_t m = tarvo::n / segments;
  auto half = [](std::int32_t j) { return base_of(j) * 0.5; };
  const struct {
    const char* what;
    bool declined;
    std::function<void(words&, std::int32_t)> set;  // around the start s of a segment
  } cases[] = {
      // Word s - 9's chain reaches word s - 8, where the lead-in starts from
      // none (the words below it are zeros, so that nothing else reaches
      // there); its carry runs up through digits of all ones into the segment.
      {"a carry that the lead-in misses", false,
       [&](words& x, std::int32_t s) {
         x[s - 12] = x[s - 11] = x[s - 10] = 0.0;
         x[s - 9] = std::ldexp(3.0, std::ilogb(tarvo::low) + 1);
         for (std::int32_t j = s - 8; j < s + 4; ++j) x[j] = base_of(j) - 1;
       }},
      {"a negative carry that the lead-in misses", false,
       [&](words& x, std::int32_t s) {
         x[s - 12] = x[s - 11] = x[s - 10] = 0.0;
         x[s - 9] = -std::ldexp(3.0, std::ilogb(tarvo::low) + 1);
         for (std::int32_t j = s - 8; j < s + 4; ++j) x[j] = -(base_of(j) - 1);
       }},
      // The same carry ends in the segment's last word, which it brings to
      // its limit, so the carry guessed into the next segment is one more
      // than the lead-in had: a carry change runs on through words at their
      // limit past the first block.
      {"a carry that the lead-in misses and a carry change past the first block", false,
       [&](words& x, std::int32_t s) {
         x[s - 12] = x[s - 11] = x[s - 10] = 0.0;
         x[s - 9] = std::ldexp(3.0, std::ilogb(tarvo::low) + 1);
         for (std::int32_t j = s - 8; j < s - 1; ++j) x[j] = base_of(j) - 1;
         for (std::int32_t j = s - 1; j < s + block_rows + 4; ++j) x[j] = half(j) - 1;
       }},
      {"a carry that the lead-in misses and a carry change through the segment", false,
       [&](words& x, std::int32_t s) {
         x[s - 12] = x[s - 11] = x[s - 10] = 0.0;
         x[s - 9] = std::ldexp(3.0, std::ilogb(tarvo::low) + 1);
         for (std::int32_t j = s - 8; j < s - 1; ++j) x[j] = base_of(j) - 1;
         for (std::int32_t j = s - 1; j < std::min(s + m + 2, tarvo::n); ++j) x[j] = half(j) - 1;
       }},
      {"a carry that the lead-in misses, on past the first block", true,
       [&](words& x, std::int32_t s) {
         x[s - 12] = x[s - 11] = x[s - 10] = 0.0;
         x[s - 9] = std::ldexp(3.0, std::ilogb(tarvo::low) + 1);
         for (std::int32_t j = s - 8; j < s + block_rows + 4; ++j) x[j] = base_of(j) - 1;
       }},
      // The carry from word s - 9 ends in word s - 2 at half its base, so
      // the last word's balanced value reaches its limit: the range below
      // hands a carry change to a start whose lead-in was wrong, and it
      // runs on through the redone first block's words at their limit.
      {"a carry that the lead-in misses and a carry change into the start", false,
       [&](words& x, std::int32_t s) {
         x[s - 12] = x[s - 11] = x[s - 10] = 0.0;
         x[s - 9] = std::ldexp(3.0, std::ilogb(tarvo::low) + 1);
         for (std::int32_t j = s - 8; j < s - 2; ++j) x[j] = base_of(j) - 1;
         for (std::int32_t j = s - 2; j < s + 4; ++j) x[j] = half(j) - 1;
       }},
      {"a carry change across the segment's start", false,
       [&](words& x, std::int32_t s) {
         x[s - 3] = half(s - 3);
         for (std::int32_t j = s - 2; j < s + 6; ++j) x[j] = half(j) - 1;
       }},
      {"a carry change through a whole segment", false,
       [&](words& x, std::int32_t s) {
         x[s - 1] = -half(s - 1) - 1;
         for (std::int32_t j = s; j < std::min(s + m + 2, tarvo::n); ++j) x[j] = -half(j);
       }},
      // A small word under a negative digit: the plain pass's sum changes its
      // sign, so the lanes' chain is wrong and the repair runs to the block's
      // end.
      {"a word that fails the check at a block's end", false,
       [&](words& x, std::int32_t s) {
         const std::int32_t j = s + block_rows - 1;
         x[j - 1] = -std::ldexp(5.0, std::ilogb(base_of(j - 1)));
         x[j] = 0.25;
         x[j + 1] = half(j + 1) - 1;
       }},
  };
  const std::int32_t starts[] = {m / 16, m / 4, m / 2, m, 2 * m, 31 * m, 31 * m + 3 * m / 4,
                                 32 * m, 32 * m + 3 * m / 8, 63 * m, 63 * m + m / 2};
  // Alone the lanes run in two parts; on several threads in four, each
  // part's first blocks kept apart; on more threads each segment's rows are
  // cut into ranges too (four, eight or sixteen, by the threads and the
  // length), whose starts are met as segments' starts are. Each case at one
  // start, then at all of them at once, where the starts are settled side by
  // side and the changes of several run up one after the other.
  for (const std::int32_t threads : {1, 4, 8, 15}) {
    tarvo::fast::forced_schedule schedule;
    schedule.threads = threads;
    tarvo::fast::force_schedule(schedule);
    tarvo::tear_down_run();
    tarvo::set_up_run(GetParam().q);
    // Every thread takes parts, so that the pass is cut as for them alone.
    tarvo::fix_helpers_taking_parts(threads - 1);
    const std::int32_t range_rows = m / tarvo::fast_scrambled::row_range_count(threads);
    for (const auto& c : cases) {
      for (const std::int32_t start : starts) {
        words x = convolution_outputs(random_residue(rng));
        c.set(x, start);
        const std::string what = std::string(c.what) + ", word " + std::to_string(start) +
                                 ", " + std::to_string(threads) + " threads";
        const bool taken = expect_same_linear_passes(x, what);
        if (tarvo::fast::plan.held_in_transform_order) {
          EXPECT_EQ(taken, !c.declined || start % range_rows != 0) << what;
        }
      }
      words x = convolution_outputs(random_residue(rng));
      bool any_range_start = false;
      for (const std::int32_t start : starts) {
        c.set(x, start);
        any_range_start |= start % range_rows == 0;
      }
      const std::string what = std::string(c.what) + ", every word at once, " +
                               std::to_string(threads) + " threads";
      const bool taken = expect_same_linear_passes(x, what);
      if (tarvo::fast::plan.held_in_transform_order) {
        EXPECT_EQ(taken, !c.declined || !any_range_start) << what;
      }
    }
  }
  tarvo::fast::force_schedule({});
}

// The held pass follows the chains over three words where they owe nothing
// to a fourth, and takes a line's rows again over four where one turns out
// to: a word whose chain reaches its fourth word (of 2^(3b + 1), which only
// words of up to 16 bits take without declining) at a block's last rows,
// whose chains the next block takes in, at a segment's last row, which a
// lead-in runs over, and at a block's first row.
TEST_P(ScrambledPasses, MatchThePlainPassesOnChainsThatOweAFourthWord) {
  const int bits = std::ilogb(tarvo::low);
  if (3 * bits + 2 >= 51) GTEST_SKIP() << "no chain owes a fourth word of " << bits << "-bit words";
  const std::int32_t m = tarvo::n / segments;
  for (const std::int32_t at : {block_rows - 1, 2 * block_rows - 2, m - 1, 3 * m - 1,
                                17 * m + block_rows, 40 * m + 5}) {
    for (const double sign : {1.0, -1.0}) {
      words x = convolution_outputs(random_residue(rng));
      x[at] = sign * (std::ldexp(1.0, 3 * bits + 1) + 12345.0);
      EXPECT_TRUE(expect_same_linear_passes(x, "a chain owing a fourth word, word " +
                                                  std::to_string(at)));
    }
  }
}

// From 2^14 words on (170400: short words at n = 2^14; 700000: at 2^16;
// 9000000, at 2^19, the shortest whose rows are cut in sixteen ranges).
const std::int32_t scrambled_layouts[] = {170400, 216091, 700000, 1257787, 2550000, 5000000, 9000000};
INSTANTIATE_TEST_SUITE_P(Layouts, ScrambledPasses,
                         testing::ValuesIn(on_every_path(scrambled_layouts)));

}  // namespace
