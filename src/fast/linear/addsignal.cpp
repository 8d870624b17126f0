// Rounding and carry distribution on words in their own order, whose only
// serial dependency is a short integer one: the chains run on integers and
// each word is rounded on its own value where the check allows, redone the
// plain way where it does not, in blocks of four quarters side by side in the
// lanes. Why the words and the error are the plain ones, and when the pass
// hands over to the plain one: DESIGN.md, section 3.
//
// Where no word is large enough for the pass to fail (below safe_limit), the
// unrounded words of the whole vector are not kept: that copy would cost a
// real step more than the rest of the pass.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/checks.h"
#include "fast/linear/linear.h"
#include "fast/linear/rounding_words.h"
#include "fast/word_tables.h"
#include "plain/residue.h"

namespace tarvo {

namespace fast_rounding {

// Below this magnitude a word's chain, |y| + 1/2 plus at most three digits
// of at most B + 1 bits, stays below 2^(4B) and below 2^52: within the four
// words of its window (at least 4B bits), with no rounded value of 2^53,
// whatever order the digits come in. So where every word lies below it the
// pass cannot fail.
double safe_limit() {
  const int bits = std::ilogb(low);
  const double window = std::ldexp(1.0, 4 * bits < 51 ? 4 * bits : 51);
  return window - std::ldexp(1.0, bits + 3);
}

// Whether every word lies below `limit` in magnitude (a NaN does not).
TARVO_ROUNDING_LANES bool all_below(const double* x, double limit) {
  const __m256d sign_bit = _mm256_set1_pd(-0.0), bound = _mm256_set1_pd(limit);
  __m256d outside = _mm256_setzero_pd();
  std::int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d magnitude = _mm256_andnot_pd(sign_bit, _mm256_loadu_pd(x + j));
    outside = _mm256_or_pd(outside, _mm256_cmp_pd(magnitude, bound, _CMP_NLT_UQ));
  }
  bool below = _mm256_movemask_pd(outside) == 0;
  for (; j < n; ++j) below &= std::fabs(x[j]) < limit;
  return below;
}

}  // namespace fast_rounding

namespace {

using namespace fast_rounding;

// A word's chain is a function of its own values and of the three chains
// below (with their signs), plus the check. So once three words in a row of
// one quarter come out of the plain computation as the lanes had them, the
// lanes' chains are the plain ones up to the next quarter or the next word
// that may fail the check, and so are their words, whose guessed carries
// came from those chains. From word k, with the words below k plain, this
// redoes the words the plain way until that happens, past `at_least` (or the
// block ends), and returns the word after the last one redone. A word that
// the plain way gives a new sign never counts as agreeing.
template <bool balanced>
std::int32_t rerun_until_agreed(double* x, std::int32_t begin,
                                std::int32_t count, std::int32_t k, std::int32_t at_least,
                                block_work& b) {
  std::int32_t agreed = 0;
  for (; k < count; ++k) {
    if (k % b.quarter == 0) agreed = 0;  // the quarter's lane began on no chains
    const std::uint64_t lane_chain = b.of(k);
    agreed = redo_word<balanced>(x[begin + k], begin + k, k, b) == lane_chain ? agreed + 1 : 0;
    if (agreed >= 3 && k + 1 >= at_least) return k + 1;
  }
  return count;
}

// Whether the lane of the quarter starting at `start` had, after its
// lead-in, the plain chains of the three words below: then its words are the
// plain ones up to the first that may fail the check.
bool lead_in_agrees(std::int32_t start, block_work& b) {
  const std::int32_t lane = start >> b.quarter_bits;
  for (std::int32_t t = 0; t < 3; ++t) {
    if (b.of(start - 3 + t) != b.lead_in[4 * t + lane]) return false;
  }
  return true;
}

// The plain words from the lanes': each quarter but the first redone from
// its start unless its lead-in agrees, and every word that may fail the
// check redone from there, in order, each until the lanes agree again.
// Words below `plain` are known plain. In the first block words 0 to 3 are
// redone too: words 0 to 2 keep their digits and give word 3 no carry. Every
// word that may fail the check is redone, which adds its plain error.
template <bool balanced>
void repair_lanes(double* x, std::int32_t begin, std::int32_t count, block_work& b) {
  const std::int32_t quarter = b.quarter;
  std::uint64_t may_fail[4] = {};
  if (b.any_check) words_that_may_fail(b, may_fail);
  std::int32_t plain = 0;
  for (std::int32_t start = 0; start < count; start += quarter) {
    if (start == 0 ? begin == 0 : plain <= start && !lead_in_agrees(start, b)) {
      plain = rerun_until_agreed<balanced>(x, begin, count, start, start == 0 ? 4 : 0, b);
    }
    for (std::uint64_t left = may_fail[start >> b.quarter_bits]; left != 0; left &= left - 1) {
      const std::int32_t k = start + __builtin_ctzll(left);
      if (k >= plain) plain = rerun_until_agreed<balanced>(x, begin, count, k, 0, b);
    }
  }
}

// Whether the chain of some word i - 3 runs past word i, from the final
// chains.
bool beyond_window(std::int32_t begin, std::int32_t count, block_work& b) {
  for (std::int32_t k = 0; k < count; ++k) {
    const std::uint32_t window = window_bits(chain_shifts[begin + k]);
    if (window < 64 && (magnitude_of(b.of(k - 3)) >> window) != 0) return true;
  }
  return false;
}

// One block: in the lanes and put right, or one word at a time when too
// short to cut; then the window test on the final chains where a chain may
// have run too far.
template <bool balanced>
void round_block(double* x, std::int32_t begin, std::int32_t count, block_work& b) {
  b.any_check = b.any_unsettled = false;
  b.maybe_beyond = b.may_fail;
  if (count % 16 == 0) {
    b.set_quarter(count / 4);
    run_lanes<balanced>(x, begin, count, b);
    repair_lanes<balanced>(x, begin, count, b);
  } else {
    b.set_quarter(1);  // one lane: the words in their own order
    std::memcpy(b.unrounded, x + begin, static_cast<std::size_t>(count) * sizeof(double));
    for (std::int32_t k = 0; k < count; ++k) redo_word<balanced>(x[begin + k], begin + k, k, b);
  }
  if (b.maybe_beyond && beyond_window(begin, count, b)) b.failed = true;
}

// The blocks in order; `balanced` merges the balancing into them. False, with
// x as it was, when the plain rounding must run. Only where the pass may
// fail are the unrounded words kept for the whole vector, to be put back:
// for a real step that copy would cost more than the rest of the pass.
template <bool balanced>
bool round_blocks(double* x, block_work& work) {
  const bool may_fail = !all_below(x, safe_limit());
  work.may_fail = may_fail;
  for (std::int32_t begin = 0; begin < n; begin += block_words) {
    const std::int32_t count = n - begin < block_words ? n - begin : block_words;
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
    if (may_fail) std::memcpy(unrounded_copy + begin, x + begin, bytes);
    round_block<balanced>(x, begin, count, work);
    if (work.failed) {
      // Below safe_limit the pass cannot fail, and nothing was kept to put
      // back: a failure there would be a fault of this file, and stops the
      // run as a failed internal check does.
      TARVO_ASSERT(may_fail, "may_fail");
      std::memcpy(x, unrounded_copy, static_cast<std::size_t>(begin + count) * sizeof(double));
      return false;
    }
    if (balanced) {
      const std::uint32_t last = chain_shifts[begin + count - 1];
      work.last_guess = guessed_carry(own_digit(work.of(count - 1), digit_mask(last)), last);
      if (work.any_unsettled || work.carry_change != 0) {
        // Words 0 to 2 are settled at the end.
        work.carry_change = correct_guessed_carries(x, begin == 0 ? 3 : begin, begin + count,
                                                    work.any_unsettled, work.carry_change);
      }
    }
    work.carry_over(count);
  }
  if (!wrap_around(x, work.chain)) {
    TARVO_ASSERT(may_fail, "may_fail");
    std::memcpy(x, unrounded_copy, static_cast<std::size_t>(n) * sizeof(double));
    return false;
  }
  return true;
}

}  // namespace

bool rounded_ahead(double* x, double* err) {
  if (n < shortest_fast_length) return false;
  block_work work;
  if (!round_blocks<false>(x, work)) return false;
  *err = work.maxerr;
  return true;
}

bool rounded_and_balanced_ahead(double* x, double* err) {
  if (n < shortest_fast_length) return false;
  block_work work;
  if (!round_blocks<true>(x, work)) return false;
  finish_guessed_balancing(x, static_cast<std::int32_t>(work.last_guess) + work.carry_change);
  *err = work.maxerr;
  return true;
}

double fast_addsignal(double* x) {
  double err;
  return rounded_ahead(x, &err) ? err : addsignal(x);
}

}  // namespace tarvo
