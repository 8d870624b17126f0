// The kernel of the fast rounding pass's lanes: one word in each lane of a
// path's vector, doing for its word what round_alone, chain_after and
// word_value do for one. Shared by the lanes over a block's quarters
// (rounding_lanes.cpp) and over the segments of a residue held in the
// transform's order (../held/rows.h). Written once for every path; for
// translation units that set TARVO_PATH_TARGET (DESIGN.md, "Vector paths").
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "fast/linear/rounding_words.h"
#include "fast/transform/path.h"

#ifndef TARVO_PATH_TARGET
#error "the lanes are included by a path's translation unit, which sets TARVO_PATH_TARGET"
#endif

namespace tarvo {
namespace fast_rounding {

using fast::v4d;
using fast::v8d;
typedef std::uint64_t v4u __attribute__((vector_size(32)));
typedef std::uint64_t v8u __attribute__((vector_size(64)));
typedef std::int64_t v4i __attribute__((vector_size(32)));
typedef std::int64_t v8i __attribute__((vector_size(64)));

// What the lanes need beyond the operators: per vector type, with the
// instructions of its path. Integers travel in the unsigned vector `U` of
// the same lanes; `I` is its signed view.
template <class D>
struct lane_ops;

template <>
struct lane_ops<v4d> {
  using U = v4u;
  using I = v4i;
  static constexpr std::int32_t lanes = 4;
  static TARVO_INLINE TARVO_AVX2 v4d load(const double* p) { return _mm256_loadu_pd(p); }
  static TARVO_INLINE TARVO_AVX2 void store(double* p, v4d v) { _mm256_storeu_pd(p, v); }
  static TARVO_INLINE TARVO_AVX2 v4u load(const std::uint64_t* p) {
    return (v4u)_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static TARVO_INLINE TARVO_AVX2 void store(std::uint64_t* p, v4u v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), (__m256i)v);
  }
  static TARVO_INLINE TARVO_AVX2 v4d floor(v4d v) { return _mm256_floor_pd(v); }
  // min and max as the instructions have them: b where either is not a
  // number.
  static TARVO_INLINE TARVO_AVX2 v4d min(v4d a, v4d b) { return _mm256_min_pd(a, b); }
  static TARVO_INLINE TARVO_AVX2 v4d max(v4d a, v4d b) { return _mm256_max_pd(a, b); }
  // All ones where y < 0 (not for -0.0, nor for a NaN).
  static TARVO_INLINE TARVO_AVX2 v4u negative(v4d y) {
    return (v4u)_mm256_cmp_pd(y, _mm256_setzero_pd(), _CMP_LT_OQ);
  }
  // An integer r in [0, 2^52) as an integer: r + 2^52 holds r in its low
  // bits.
  static TARVO_INLINE TARVO_AVX2 v4u to_integer(v4d r) {
    const v4d shift = _mm256_set1_pd(4503599627370496.0);
    return (v4u)(r + shift) - (v4u)shift;
  }
  // An integer v of magnitude below 2^51 as a double: v + 1.5 2^52 holds v
  // in its low bits.
  static TARVO_INLINE TARVO_AVX2 v4d to_double(v4u v) {
    const v4d magic = _mm256_set1_pd(6755399441055744.0);
    return (v4d)(v + (v4u)magic) - magic;
  }
  // Bit i set where lane i is not zero.
  static TARVO_INLINE TARVO_AVX2 std::uint32_t marked(v4u v) {
    const __m256i none = _mm256_cmpeq_epi64((__m256i)v, _mm256_setzero_si256());
    return static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(none)) ^ 0xF);
  }
  // Lanes chosen by a mask: all ones where `which` is, as the comparisons
  // give it.
  using M = v4u;
  static TARVO_INLINE TARVO_AVX2 v4u as_integers(v4u which) { return which; }
  static TARVO_INLINE TARVO_AVX2 v4u greater(v4i a, v4i b) { return (v4u)(a > b); }
  // Per lane, b where the lane's bit of `bits` (bit i for lane i) is set,
  // else a.
  static TARVO_INLINE TARVO_AVX2 v4u choose(std::uint64_t bits, v4u a, v4u b) {
    const v4u at_top = (v4u)_mm256_sllv_epi64(_mm256_set1_epi64x(static_cast<long long>(bits)),
                                              _mm256_set_epi64x(60, 61, 62, 63));
    return (v4u)_mm256_blendv_pd((__m256d)a, (__m256d)b, (__m256d)at_top);
  }
  // floor(v / 2^width) for v in (-2^width, 2^(width + 1)): -1, 0 or 1.
  static TARVO_INLINE TARVO_AVX2 v4u floor_shifted(v4u v, v4u width, v4u mask) {
    (void)width;
    return (v4u)((v4i){} > (v4i)v) - (v4u)((v4i)v > (v4i)mask);
  }
  // The error maximum over the lanes that do not fail the check; a lane
  // that does adds its error when the repair redoes it.
  static TARVO_INLINE TARVO_AVX2 void count(v4d& maxerr, v4u& failing, v4u fails, v4d error) {
    failing = failing | fails;
    maxerr = max(maxerr, (v4d)(~fails & (v4u)error));
  }
};

template <>
struct lane_ops<v8d> {
  using U = v8u;
  using I = v8i;
  static constexpr std::int32_t lanes = 8;
  static TARVO_INLINE TARVO_AVX512 v8d load(const double* p) { return _mm512_loadu_pd(p); }
  static TARVO_INLINE TARVO_AVX512 void store(double* p, v8d v) { _mm512_storeu_pd(p, v); }
  static TARVO_INLINE TARVO_AVX512 v8u load(const std::uint64_t* p) {
    return (v8u)_mm512_loadu_si512(p);
  }
  static TARVO_INLINE TARVO_AVX512 void store(std::uint64_t* p, v8u v) {
    _mm512_storeu_si512(p, (__m512i)v);
  }
  // The masked forms with every lane set: the same instructions, whereas the
  // unmasked intrinsics read an undefined vector, which this compiler warns
  // of.
  static TARVO_INLINE TARVO_AVX512 v8d floor(v8d v) {
    return _mm512_mask_roundscale_pd(v, 0xFF, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  }
  static TARVO_INLINE TARVO_AVX512 v8d min(v8d a, v8d b) { return _mm512_mask_min_pd(a, 0xFF, a, b); }
  static TARVO_INLINE TARVO_AVX512 v8d max(v8d a, v8d b) { return _mm512_mask_max_pd(a, 0xFF, a, b); }
  // The sign bit copied over the lane: all ones for -0.0 and a NaN with its
  // sign bit set too, which fail the check (a zero's magnitude is within
  // reach of its binade's top, a NaN's is clamped there), so the repair
  // redoes them whatever the lanes made of them.
  static TARVO_INLINE TARVO_AVX512 v8u negative(v8d y) {
    return (v8u)_mm512_mask_srai_epi64((__m512i)y, 0xFF, (__m512i)y, 63);
  }
  // The conversions are exact on these integers.
  static TARVO_INLINE TARVO_AVX512 v8u to_integer(v8d r) { return (v8u)_mm512_cvttpd_epu64(r); }
  static TARVO_INLINE TARVO_AVX512 v8d to_double(v8u v) { return _mm512_cvtepi64_pd((__m512i)v); }
  static TARVO_INLINE TARVO_AVX512 std::uint32_t marked(v8u v) {
    return _mm512_test_epi64_mask((__m512i)v, (__m512i)v);
  }
  // The comparisons give mask registers, used as they are.
  using M = __mmask8;
  static TARVO_INLINE TARVO_AVX512 v8u as_integers(__mmask8 which) {
    return (v8u)_mm512_movm_epi64(which);
  }
  static TARVO_INLINE TARVO_AVX512 __mmask8 greater(v8i a, v8i b) {
    return _mm512_cmpgt_epi64_mask((__m512i)a, (__m512i)b);
  }
  static TARVO_INLINE TARVO_AVX512 v8u choose(std::uint64_t bits, v8u a, v8u b) {
    return (v8u)_mm512_mask_blend_epi64(static_cast<__mmask8>(bits), (__m512i)a, (__m512i)b);
  }
  // An arithmetic shift: floor(v / 2^width) for any v.
  static TARVO_INLINE TARVO_AVX512 v8u floor_shifted(v8u v, v8u width, v8u mask) {
    (void)mask;
    return (v8u)_mm512_mask_srav_epi64((__m512i)v, 0xFF, (__m512i)v, (__m512i)width);
  }
  static TARVO_INLINE TARVO_AVX512 void count(v8d& maxerr, v8u& failing, __mmask8 fails,
                                              v8d error) {
    failing = (v8u)_mm512_mask_mov_epi64((__m512i)failing, fails, _mm512_set1_epi64(-1));
    maxerr = _mm512_mask_max_pd(maxerr, static_cast<__mmask8>(~fails), maxerr, error);
  }
};

template <class P>
using lane_vector = typename P::vector;
template <class P>
using lane_integers = typename lane_ops<lane_vector<P>>::U;

// In each lane, |y| clamped below 2^52 as the lanes round it (a NaN gives the
// clamp), and whether that word may fail the check: whether a + reach lies
// in a higher binade than a, from the exponent fields (both are
// non-negative, so a signed comparison serves). The lanes and the repair's
// search for such words must agree word for word, so both take them here.
template <class P>
TARVO_INLINE TARVO_PATH_TARGET lane_vector<P> clamped_magnitude(lane_vector<P> y,
                                                                lane_vector<P> clamp) {
  using ops = lane_ops<lane_vector<P>>;
  using U = typename ops::U;
  const lane_vector<P> magnitude = (lane_vector<P>)((U)y & 0x7fffffffffffffffull);
  return ops::min(magnitude, clamp);
}

template <class P>
TARVO_INLINE TARVO_PATH_TARGET typename lane_ops<lane_vector<P>>::M binade_crossed(
    lane_vector<P> a, lane_vector<P> reach) {
  using ops = lane_ops<lane_vector<P>>;
  using U = typename ops::U;
  using I = typename ops::I;
  return ops::greater((I)((U)(a + reach) ^ (U)a), I{} + 0x000fffffffffffffll);
}

template <class P>
TARVO_INLINE TARVO_PATH_TARGET lane_integers<P> may_fail_check(lane_vector<P> a,
                                                               lane_vector<P> reach) {
  return lane_ops<lane_vector<P>>::as_integers(binade_crossed<P>(a, reach));
}

// The widths of the words in the lanes, their digit masks, halves of their
// bases.
template <class P>
struct lane_widths {
  lane_integers<P> width, mask, half;
};

// From chain widths as chain_shifts packs them (width in byte 0).
template <class P>
TARVO_INLINE TARVO_PATH_TARGET lane_widths<P> widths_from_shifts(lane_integers<P> shifts) {
  using U = lane_integers<P>;
  const U width = shifts & 0xff;
  const U base = (U{} + 1) << width;
  return {width, base - 1, base >> 1};
}

// The widths of a row's two word sizes, from which each lane takes its own
// by its size class. The four lanes of the 256-bit path look theirs up in a
// table of every mix of the two, by their four class bits, which took fewer
// instructions than choosing each of the three vectors by a blend; the
// 512-bit path chooses by a mask register.
template <class P>
struct size_widths {
  static constexpr std::int32_t lanes = lane_ops<lane_vector<P>>::lanes;
  static constexpr std::int32_t mixes = lanes == 4 ? 16 : 1;
  lane_widths<P> short_word, long_word;
  lane_widths<P> mix[mixes];
  explicit TARVO_INLINE TARVO_PATH_TARGET size_widths(std::int32_t short_bits) {
    using U = lane_integers<P>;
    const U width = U{} + static_cast<std::uint64_t>(short_bits);
    const U base = (U{} + 1) << width;
    short_word = {width, base - 1, base >> 1};
    long_word = {width + 1, base + base - 1, base};
    if (lanes == 4) {
      for (std::int32_t m = 0; m < mixes; ++m) mix[m] = chosen(static_cast<std::uint64_t>(m));
    }
  }
  // Lane i long where bit i of `classes` is set.
  TARVO_INLINE TARVO_PATH_TARGET lane_widths<P> of(std::uint64_t classes) const {
    if (lanes == 4) return mix[classes & (mixes - 1)];
    return chosen(classes);
  }
  TARVO_INLINE TARVO_PATH_TARGET lane_widths<P> chosen(std::uint64_t classes) const {
    using ops = lane_ops<lane_vector<P>>;
    return {ops::choose(classes, short_word.width, long_word.width),
            ops::choose(classes, short_word.mask, long_word.mask),
            ops::choose(classes, short_word.half, long_word.half)};
  }
};

// What the lanes carry from word to word: what the chains of words i - 1,
// i - 2 and i - 3 still owe from word i on (their magnitudes shifted past the
// words they have reached), their three signs and the carry guessed out of
// word i - 1.
template <class P>
struct lane_chains {
  lane_integers<P> rest1, rest2, rest3;
  lane_integers<P> s1, s2, s3;
  lane_integers<P> guess1;
};

// What the lanes gather over the block: the error maximum, whether a word
// may fail the check, whether one may be out of its range; and the clamp and
// reach of the check.
template <class P>
struct lane_totals {
  lane_vector<P> maxerr;
  lane_integers<P> may_fail, unsettled;
  lane_vector<P> clamp, reach;
  // For chains followed over three words only: the union of what the
  // chains of words i - 2 still owe from word i on (rest2).
  lane_integers<P> owed_past_three = {};
};

// One word in each lane, with the widths `w` and the gathered value y: its
// rounding, its chain (stored, as m ^ s, at `chain`) and its value.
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
//
// With `four_words` false the chains are followed over three words, their
// own and two more: the chain of word i - 3 is taken to owe word i nothing
// (its rest3 is left as it came in, and its sign is not kept), and what the
// chains of words i - 2 owe from word i on goes into t.owed_past_three. Where
// rest3 came in as 0 and that union stays below 2^(short width), no chain
// owed anything past its third word, so the digits of word i - 3 were all 0,
// whatever their signs, and every chain and value is the one of four words
// (DESIGN.md, section 4).
template <class P, bool balanced, bool counted, bool four_words = true>
TARVO_INLINE TARVO_PATH_TARGET lane_vector<P> lane_word(lane_chains<P>& c, lane_totals<P>& t,
                                                        lane_vector<P> y,
                                                        const lane_widths<P>& w,
                                                        std::uint64_t* chain) {
  using D = lane_vector<P>;
  using U = lane_integers<P>;
  using ops = lane_ops<D>;

  const D a = clamped_magnitude<P>(y, t.clamp);
  const D r = ops::floor(a + 0.5);
  const U rounded = ops::to_integer(r);
  const U sign = ops::negative(y);
  if (counted) ops::count(t.maxerr, t.may_fail, binade_crossed<P>(a, t.reach), r - a);

  const U d1 = c.rest1 & w.mask;
  const U d2 = c.rest2 & w.mask;
  // The owed digits with their signs, (d ^ s) - s each: the last known, that
  // of word i - 1, added last; then |z| = |round(y)| - s + (owed ^ s).
  U early;
  if (four_words) {
    const U d3 = c.rest3 & w.mask;
    early = (((d2 ^ c.s2) - c.s2) + ((d3 ^ c.s3) - c.s3)) - c.s1;
  } else {
    early = ((d2 ^ c.s2) - c.s2) - c.s1;
    t.owed_past_three = t.owed_past_three | c.rest2;
  }
  const U owed = early + (d1 ^ c.s1);
  const U value = (rounded - sign) + (owed ^ sign);
  ops::store(chain, value ^ sign);
  if (four_words) c.rest3 = c.rest2 >> w.width, c.s3 = c.s2;
  c.rest2 = c.rest1 >> w.width;
  c.rest1 = value >> w.width;
  c.s2 = c.s1, c.s1 = sign;

  U settled = ((value & w.mask) ^ sign) - sign;
  if (balanced) {
    // With v = own + half, in (-half, 1.5 base): the guessed carry out is
    // floor(v / base), the balanced value the rest of v less half, plus the
    // carry guessed into the word, in range when that rest plus the carry in
    // lies in [0, base).
    const U v = settled + w.half;
    const U rest = (v & w.mask) + c.guess1;
    if (counted) t.unsettled = t.unsettled | (rest >> w.width);
    settled = rest - w.half;
    c.guess1 = ops::floor_shifted(v, w.width, w.mask);
  }
  return ops::to_double(settled);
}

}  // namespace fast_rounding
}  // namespace tarvo
