// The lanes of the fast rounding pass: the words of a block's four quarters
// side by side, a quarter per lane, each lane doing for its word what
// round_alone, chain_after and word_value do for one.
#include <immintrin.h>

#include <cstring>

#define TARVO_PATH_TARGET TARVO_ROUNDING_LANES
#include "fast/linear/rounding_lane.h"
#include "fast/linear/rounding_words.h"

namespace tarvo {
namespace fast_rounding {

namespace {

using P = fast::avx2_path;
using quarter_chains = lane_chains<P>;
using quarter_totals = lane_totals<P>;

// Rows of four words to columns and back: after it, a holds entry 0 of each
// row, b entry 1, and so on.
TARVO_ROUNDING_LANES inline void transpose(__m256d& a, __m256d& b, __m256d& c, __m256d& d) {
  const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
  const __m256d t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
  a = _mm256_permute2f128_pd(t0, t2, 0x20);
  b = _mm256_permute2f128_pd(t1, t3, 0x20);
  c = _mm256_permute2f128_pd(t0, t2, 0x31);
  d = _mm256_permute2f128_pd(t1, t3, 0x31);
}

TARVO_ROUNDING_LANES inline void transpose(__m256i* v) {
  __m256d a = _mm256_castsi256_pd(v[0]), b = _mm256_castsi256_pd(v[1]);
  __m256d c = _mm256_castsi256_pd(v[2]), d = _mm256_castsi256_pd(v[3]);
  transpose(a, b, c, d);
  v[0] = _mm256_castpd_si256(a), v[1] = _mm256_castpd_si256(b);
  v[2] = _mm256_castpd_si256(c), v[3] = _mm256_castpd_si256(d);
}

TARVO_ROUNDING_LANES inline __m256i lane0(std::uint64_t v) {
  return _mm256_set_epi64x(0, 0, 0, static_cast<long long>(v));
}

// v with lane 0 from `first`.
TARVO_ROUNDING_LANES inline __m256i lane0_from(__m256i v, __m256i first) {
  return _mm256_blend_epi32(v, first, 0x03);
}

TARVO_ROUNDING_LANES inline v4u from(v4u v, v4u first_lane) {
  return (v4u)lane0_from((__m256i)v, (__m256i)first_lane);
}

// Lane 0 continues the chains of the block before.
TARVO_ROUNDING_LANES quarter_chains carried_chains(std::int32_t begin, const block_work& b) {
  const std::uint32_t w = chain_shifts[begin];
  return {(v4u)lane0(magnitude_of(b.chain[2]) >> ((w >> 8) & 0xff)),
          (v4u)lane0(magnitude_of(b.chain[1]) >> ((w >> 16) & 0xff)),
          (v4u)lane0(magnitude_of(b.chain[0]) >> (w >> 24)),
          (v4u)lane0(sign_of(b.chain[2])),
          (v4u)lane0(sign_of(b.chain[1])),
          (v4u)lane0(sign_of(b.chain[0])),
          (v4u)lane0(static_cast<std::uint64_t>(b.last_guess))};
}


// Words of the lead-in before each quarter.
constexpr std::int32_t lead_in_words = 8;

inline std::int32_t lead_in_length(std::int32_t quarter) {
  return quarter < lead_in_words ? quarter : lead_in_words;
}

// The chains of a later quarter's lane would start from nothing. So each lane
// but the first first runs over the last words of the quarter below, from no
// chain: a chain only reaches three words, so by the quarter's start its
// chains are almost always those of the plain pass, and the repair need only
// compare the last three (kept in lead_in) to know. The first lane takes the
// chains of the block before. Reads the words of the quarters below before
// the lanes round them.
template <bool balanced>
TARVO_ROUNDING_LANES quarter_chains lead_in(const double* x, std::int32_t begin, std::int32_t quarter,
                               block_work& b) {
  const __m256i none = _mm256_setzero_si256();
  quarter_chains c = {};
  quarter_totals unused = {_mm256_setzero_pd(), v4u{}, v4u{}, _mm256_set1_pd(b.lane_clamp),
                   _mm256_set1_pd(b.owed_reach)};
  const std::int32_t length = lead_in_length(quarter);
  // Lane r runs over the words of quarter r - 1; lane 0 over zeros.
  const double* below = x + begin - quarter;
  for (std::int32_t k = quarter - length; k < quarter; k += 4) {
    __m256d y[4];
    __m256i shifts[4];
    y[0] = _mm256_setzero_pd();
    shifts[0] = none;
#pragma GCC unroll 3
    for (std::int32_t r = 1; r < 4; ++r) {
      y[r] = _mm256_loadu_pd(below + k + r * quarter);
      shifts[r] = _mm256_cvtepu32_epi64(_mm_loadu_si128(
          reinterpret_cast<const __m128i*>(chain_shifts + begin - quarter + k + r * quarter)));
    }
    transpose(y[0], y[1], y[2], y[3]);
    transpose(shifts);
    std::uint64_t chains[16];
#pragma GCC unroll 4
    for (std::int32_t i = 0; i < 4; ++i) {
      lane_word<P, balanced, false>(c, unused, y[i], widths_from_shifts<P>((v4u)shifts[i]),
                                    chains + 4 * i);
    }
    if (k + 4 == quarter) std::memcpy(b.lead_in, chains + 4, sizeof b.lead_in);
  }
  const quarter_chains first = carried_chains(begin, b);
  return {from(c.rest1, first.rest1), from(c.rest2, first.rest2), from(c.rest3, first.rest3),
          from(c.s1, first.s1),       from(c.s2, first.s2),       from(c.s3, first.s3),
          from(c.guess1, first.guess1)};
}

TARVO_ROUNDING_LANES inline bool any_bit(__m256i v) { return !_mm256_testz_si256(v, v); }

// Two words of each of the four rows at p, p + quarter, ... as two words of
// the four rows side by side: the columns of p and p + 1.
TARVO_ROUNDING_LANES inline void load_column_pair(const double* p, std::int32_t quarter, __m256d& even,
                                        __m256d& odd) {
  const __m256d rows02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)),
                                              _mm_loadu_pd(p + 2 * quarter), 1);
  const __m256d rows13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + quarter)),
                                              _mm_loadu_pd(p + 3 * quarter), 1);
  even = _mm256_unpacklo_pd(rows02, rows13);
  odd = _mm256_unpackhi_pd(rows02, rows13);
}

// The chain widths of the same words: the byte that lane_word reads of each
// lane is that of the column's word.
TARVO_ROUNDING_LANES inline void load_width_pair(const std::uint32_t* p, std::int32_t quarter,
                                       __m256i& even, __m256i& odd) {
  auto pair = [](const std::uint32_t* q) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
  };
  const __m128i rows01 = _mm_unpacklo_epi64(pair(p), pair(p + quarter));
  const __m128i rows23 = _mm_unpacklo_epi64(pair(p + 2 * quarter), pair(p + 3 * quarter));
  even = _mm256_inserti128_si256(_mm256_castsi128_si256(rows01), rows23, 1);
  odd = _mm256_srli_epi64(even, 32);
}

TARVO_ROUNDING_LANES inline void store_column_pair(double* p, std::int32_t quarter, __m256d even,
                                         __m256d odd) {
  const __m256d rows02 = _mm256_unpacklo_pd(even, odd), rows13 = _mm256_unpackhi_pd(even, odd);
  _mm_storeu_pd(p, _mm256_castpd256_pd128(rows02));
  _mm_storeu_pd(p + quarter, _mm256_castpd256_pd128(rows13));
  _mm_storeu_pd(p + 2 * quarter, _mm256_extractf128_pd(rows02, 1));
  _mm_storeu_pd(p + 3 * quarter, _mm256_extractf128_pd(rows13, 1));
}

}  // namespace

// The block's words in the lanes, a quarter per lane, two words of each at a
// time (which keeps fewer vectors alive than four), the unrounded ones kept
// in the order of the chains. Needs quarters of a multiple of four words.
template <bool balanced>
TARVO_ROUNDING_LANES void run_lanes(double* x, std::int32_t begin, std::int32_t count,
                                    block_work& b) {
  const std::int32_t quarter = count / 4;
  quarter_chains c = lead_in<balanced>(x, begin, quarter, b);
  quarter_totals t = {_mm256_setzero_pd(), v4u{}, v4u{}, _mm256_set1_pd(b.lane_clamp),
              _mm256_set1_pd(b.owed_reach)};
  const std::uint32_t* const widths = chain_shifts + begin;
  double* const words = x + begin;
  for (std::int32_t k = 0; k < quarter; k += 2) {
    __m256d even, odd;
    load_column_pair(words + k, quarter, even, odd);
    _mm256_storeu_pd(b.unrounded + 4 * k, even);
    _mm256_storeu_pd(b.unrounded + 4 * k + 4, odd);
    __m256i even_widths, odd_widths;
    load_width_pair(widths + k, quarter, even_widths, odd_widths);
    even = lane_word<P, balanced, true>(c, t, even, widths_from_shifts<P>((v4u)even_widths),
                                        b.chain + 3 + 4 * k);
    odd = lane_word<P, balanced, true>(c, t, odd, widths_from_shifts<P>((v4u)odd_widths),
                                       b.chain + 7 + 4 * k);
    store_column_pair(words + k, quarter, even, odd);
  }
  const bool rare = any_bit((__m256i)(t.may_fail | t.unsettled));
  b.any_check = b.any_unsettled = rare;
  double lanes[4];
  _mm256_storeu_pd(lanes, t.maxerr);
  for (double e : lanes) b.maxerr = e > b.maxerr ? e : b.maxerr;
}

// For each quarter, bit i set where its word i may fail the check, which the
// lanes left out of the error maximum and the repair must redo: its
// magnitude, clamped as in the lanes, within what three digits can owe of the
// top of its binade (a zero or small value included). The lanes' own test
// (may_fail_check), four words at a time (one of each quarter) from the
// unrounded words in the lanes' order.
TARVO_ROUNDING_LANES void words_that_may_fail(const block_work& b, std::uint64_t* flags) {
  const __m256d clamp = _mm256_set1_pd(b.lane_clamp), reach = _mm256_set1_pd(b.owed_reach);
  // The blocks that come here for a word out of range often have none that
  // may fail: the lanes' marks are spread into the four masks only if some
  // word has one.
  std::uint8_t marks[block_words / 4];
  int any = 0;
  for (std::int32_t i = 0; i < b.quarter; ++i) {
    const v4d a = clamped_magnitude<P>(_mm256_loadu_pd(b.unrounded + 4 * i), clamp);
    marks[i] = static_cast<std::uint8_t>(lane_ops<v4d>::marked(may_fail_check<P>(a, reach)));
    any |= marks[i];
  }
  if (any == 0) return;
  for (std::int32_t i = 0; i < b.quarter; ++i) {
    for (std::int32_t lane = 0; lane < 4; ++lane) {
      flags[lane] |= static_cast<std::uint64_t>((marks[i] >> lane) & 1) << i;
    }
  }
}

template TARVO_ROUNDING_LANES void run_lanes<false>(double*, std::int32_t, std::int32_t,
                                                    block_work&);
template TARVO_ROUNDING_LANES void run_lanes<true>(double*, std::int32_t, std::int32_t,
                                                   block_work&);

}  // namespace fast_rounding
}  // namespace tarvo
