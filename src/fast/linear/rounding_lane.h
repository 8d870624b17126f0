// The kernel of the fast rounding pass's lanes: one word in each of four
// lanes, doing for its word what round_alone, chain_after and word_value do
// for one. Shared by the lanes over a block's quarters (rounding_lanes.cpp)
// and over the segments of a residue held in the transform's order
// (../held/scrambled_rows.cpp).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "fast/linear/rounding_words.h"

namespace tarvo {
namespace fast_rounding {

TARVO_ROUNDING_LANES inline void store_chains(std::uint64_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// What the lanes carry from word to word: what the chains of words i - 1,
// i - 2 and i - 3 still owe from word i on (their magnitudes shifted past the
// words they have reached), their three signs and the carry guessed out of
// word i - 1.
struct lane_chains {
  __m256i rest1, rest2, rest3;
  __m256i s1, s2, s3;
  __m256i guess1;
};

// What the lanes gather over the block: the error maximum, whether a word
// may fail the check, whether one may be out of its range; and the clamp and
// reach of the check.
struct lane_totals {
  __m256d maxerr;
  __m256i may_fail, unsettled;
  __m256d clamp, reach;
};

// One word in each lane, with the widths `shifts` and the gathered value y:
// its rounding, its chain (stored, as m ^ s, at `chain`) and its value.
//
// The check as may_fail_check has it, and for every word that passes
// it the rounding as round_alone has it; the error maximum counts the words
// that pass it, whose errors are the plain ones whatever their chains (the
// error of such a word depends on its y alone), and the repair adds those of
// the others as it redoes them.
// The chain as chain_after computes it, from digits cut off what the chains
// below still owe, each shifted once per word by the width of the word it
// left: the digit of word i - 1, the last to be known, enters last. What the
// chain of word i - 3 still owes past word i must be nothing, which the
// window test checks where it can fail. The value as word_value has it,
// with the guess of the word below in the same lane. A lead-in word
// (`counted` false) only moves the chains on.
template <bool balanced, bool counted>
TARVO_ROUNDING_LANES inline __m256d lane_word(lane_chains& c, lane_totals& t, __m256d y, __m256i shifts,
                                    std::uint64_t* chain) {
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i width = _mm256_and_si256(shifts, _mm256_set1_epi64x(0xff));
  const __m256i base = _mm256_sllv_epi64(one, width);
  const __m256i mask = _mm256_sub_epi64(base, one);

  const __m256d a = clamped_magnitude(y, t.clamp);
  const __m256d r = _mm256_floor_pd(_mm256_add_pd(a, _mm256_set1_pd(0.5)));
  const __m256d shift = _mm256_set1_pd(4503599627370496.0);  // r + 2^52 holds r in its low bits
  const __m256i rounded = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(r, shift)),
                                           _mm256_castpd_si256(shift));
  const __m256i sign = _mm256_castpd_si256(_mm256_cmp_pd(y, _mm256_setzero_pd(), _CMP_LT_OQ));
  if (counted) {
    const __m256i check = may_fail_check(a, t.reach);
    t.may_fail = _mm256_or_si256(t.may_fail, check);
    // A word that may fail the check adds its error when the repair redoes it.
    t.maxerr = _mm256_max_pd(t.maxerr, _mm256_andnot_pd(_mm256_castsi256_pd(check),
                                                        _mm256_sub_pd(r, a)));
  }

  const __m256i d1 = _mm256_and_si256(c.rest1, mask);
  const __m256i d2 = _mm256_and_si256(c.rest2, mask);
  const __m256i d3 = _mm256_and_si256(c.rest3, mask);
  // The owed digits with their signs, (d ^ s) - s each: the last known, that
  // of word i - 1, added last; then |z| = |round(y)| - s + (owed ^ s).
  const __m256i early = _mm256_sub_epi64(
      _mm256_add_epi64(_mm256_sub_epi64(_mm256_xor_si256(d2, c.s2), c.s2),
                       _mm256_sub_epi64(_mm256_xor_si256(d3, c.s3), c.s3)),
      c.s1);
  const __m256i owed = _mm256_add_epi64(early, _mm256_xor_si256(d1, c.s1));
  const __m256i value =
      _mm256_add_epi64(_mm256_sub_epi64(rounded, sign), _mm256_xor_si256(owed, sign));
  store_chains(chain, _mm256_xor_si256(value, sign));
  c.rest3 = _mm256_srlv_epi64(c.rest2, width);
  c.rest2 = _mm256_srlv_epi64(c.rest1, width);
  c.rest1 = _mm256_srlv_epi64(value, width);
  c.s3 = c.s2, c.s2 = c.s1, c.s1 = sign;

  __m256i settled =
      _mm256_sub_epi64(_mm256_xor_si256(_mm256_and_si256(value, mask), sign), sign);
  if (balanced) {
    // With v = own + half, in (-half, 1.5 base): the guessed carry out is
    // floor(v / base), the balanced value the rest of v less half, plus the
    // carry guessed into the word, in range when that rest plus the carry in
    // lies in [0, base).
    const __m256i half = _mm256_srli_epi64(base, 1);
    const __m256i v = _mm256_add_epi64(settled, half);
    const __m256i rest = _mm256_add_epi64(_mm256_and_si256(v, mask), c.guess1);
    if (counted) t.unsettled = _mm256_or_si256(t.unsettled, _mm256_srlv_epi64(rest, width));
    settled = _mm256_sub_epi64(rest, half);
    c.guess1 = _mm256_sub_epi64(_mm256_srlv_epi64(_mm256_add_epi64(v, base), width), one);
  }
  // Values below 2^51 in magnitude: v + 1.5 2^52 holds the integer v in its
  // low bits.
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);
  return _mm256_sub_pd(
      _mm256_castsi256_pd(_mm256_add_epi64(settled, _mm256_castpd_si256(magic))), magic);
}

}  // namespace fast_rounding
}  // namespace tarvo
