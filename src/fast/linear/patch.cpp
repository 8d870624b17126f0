// Balanced normalisation and the range check without a branch on the word
// size, and with the carry between words off the critical path: each word's
// carry is guessed as the carry of its value alone, four words at a time in
// vector lanes, and each word then takes the plain step with the guess of
// the word below as its carry in; a group where a carry out differs from its
// guess runs word by word as in the plain pass.
//
// A fast step does not run this pass: the rounding pass balances each word in
// its last stage on the same kind of guess and leaves the corrections to
// correct_guessed_carries and finish_guessed_balancing below (DESIGN.md,
// section 3, "Balancing on guessed carries").
#include <immintrin.h>

#include <cstdint>

#include "fast/linear/balance_words.h"
#include "fast/linear/linear.h"
#include "fast/word_tables.h"
#include "plain/residue.h"

#define TARVO_AVX2 __attribute__((target("avx2")))

namespace tarvo {

using namespace fast_balance;

namespace {

// Words [begin, end) one at a time, as the plain pass; returns the carry out
// of the last.
std::int32_t balance_in_order(double* x, std::int32_t begin, std::int32_t end, std::int32_t carry,
                              const balances& w) {
  for (std::int32_t j = begin; j < end; ++j) carry = settle(x, j, carry, w);
  return carry;
}

// Four words at a time: each lane performs balanced_carry's operations, and the
// plain step's, on its own word. A group where the guessed carries do not
// hold is done one word at a time instead.
struct vector_balance {
  __m256d base[2], half[2], multiplier[2];
};

TARVO_AVX2 inline __m256d per_lane(const __m256d* pair, __m256d is_long) {
  return _mm256_blendv_pd(pair[0], pair[1], is_long);
}

// All ones in the lanes of the long words among j .. j + 3.
TARVO_AVX2 inline __m256d long_lanes(std::int32_t j) {
  const __m256i classes =
      _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(long_word + j)));
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(classes, _mm256_set1_epi64x(1)));
}

// balanced_carry in doubles: the truncations and the halving shifts as
// rounding instructions, equal to the integers while |v * multiplier| stays
// below 2^30 (`in_range` clears a lane where it does not, and NaN's).
TARVO_AVX2 inline __m256d balanced_carry4d(__m256d v, __m256d half, __m256d multiplier,
                                           __m256d& in_range) {
  const __m256d one = _mm256_set1_pd(1.0), halving = _mm256_set1_pd(0.5);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d scaled = _mm256_mul_pd(v, multiplier);
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), scaled);
  in_range = _mm256_and_pd(in_range,
                           _mm256_cmp_pd(magnitude, _mm256_set1_pd(1073741824.0), _CMP_LT_OQ));
  const __m256d up = _mm256_floor_pd(
      _mm256_mul_pd(_mm256_round_pd(_mm256_add_pd(scaled, one), _MM_FROUND_TO_ZERO), halving));
  const __m256d down = _mm256_sub_pd(
      zero, _mm256_floor_pd(_mm256_mul_pd(
                _mm256_round_pd(_mm256_sub_pd(one, scaled), _MM_FROUND_TO_ZERO), halving)));
  const __m256d above = _mm256_cmp_pd(v, half, _CMP_GE_OQ);
  const __m256d below = _mm256_cmp_pd(v, _mm256_sub_pd(zero, half), _CMP_NGE_UQ);
  return _mm256_blendv_pd(_mm256_and_pd(down, below), up, above);
}

TARVO_AVX2 std::int32_t balance_avx2(double* x, std::int32_t begin, std::int32_t end,
                                     std::int32_t carry, const balances& w) {
  vector_balance vw;
  for (int c = 0; c < 2; ++c) {
    vw.base[c] = _mm256_set1_pd(w.of_class[c].base);
    vw.half[c] = _mm256_set1_pd(w.of_class[c].half);
    vw.multiplier[c] = _mm256_set1_pd(w.of_class[c].multiplier);
  }
  std::int32_t j = begin;
  for (; j + 4 <= end; j += 4) {
    const __m256d is_long = long_lanes(j);
    const __m256d base = per_lane(vw.base, is_long);
    const __m256d half = per_lane(vw.half, is_long);
    const __m256d multiplier = per_lane(vw.multiplier, is_long);
    const __m256d word = _mm256_loadu_pd(x + j);
    // The guess: each word's carry out as if no carry came in, handed to the
    // next word; the plain step on that incoming carry must give it back.
    __m256d in_range = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d guess = balanced_carry4d(word, half, multiplier, in_range);
    // Lane 0 gets the carry from below, lanes 1 to 3 the guesses of lanes 0 to 2.
    const __m256d shifted = _mm256_permute4x64_pd(guess, 0x90);  // g0 g0 g1 g2
    const __m256d incoming = _mm256_blend_pd(shifted, _mm256_set1_pd(carry), 1);
    const __m256d v = _mm256_add_pd(incoming, word);
    const __m256d out = balanced_carry4d(v, half, multiplier, in_range);
    const __m256d right = _mm256_and_pd(_mm256_cmp_pd(out, guess, _CMP_EQ_OQ), in_range);
    if (_mm256_movemask_pd(right) != 0xF) {
      carry = balance_in_order(x, j, j + 4, carry, w);
      continue;
    }
    _mm256_storeu_pd(x + j, _mm256_sub_pd(v, _mm256_mul_pd(out, base)));
    // The same as out's, but known before the check: the next group need
    // not wait for it.
    carry = static_cast<std::int32_t>(_mm256_cvtsd_f64(_mm256_permute4x64_pd(guess, 0x03)));
  }
  return balance_in_order(x, j, end, carry, w);
}

// Whether every word lies within [-half, half] of its base, both bounds
// included, as the plain check has it.
TARVO_AVX2 bool within_limits_avx2(const double* x, const balances& w) {
  const __m256d halves[2] = {_mm256_set1_pd(w.of_class[0].half),
                             _mm256_set1_pd(w.of_class[1].half)};
  __m256d within = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  std::int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d limit = per_lane(halves, long_lanes(j));
    const __m256d word = _mm256_loadu_pd(x + j);
    within = _mm256_and_pd(within, _mm256_cmp_pd(word, limit, _CMP_LE_OQ));
    within = _mm256_and_pd(
        within, _mm256_cmp_pd(word, _mm256_sub_pd(_mm256_setzero_pd(), limit), _CMP_GE_OQ));
  }
  bool all_within = _mm256_movemask_pd(within) == 0xF;
  for (; j < n; ++j) {
    const double limit = w.of(j).half;
    all_within &= (x[j] <= limit) & (x[j] >= -limit);
  }
  return all_within;
}

// The first word at or after j that the lanes left out of range, or `end`:
// four words at a time, each against the half base of its size class.
TARVO_AVX2 std::int32_t next_unsettled(const double* x, std::int32_t j, std::int32_t end,
                                       const balances& w) {
  const __m256d halves[2] = {_mm256_set1_pd(w.of_class[0].half),
                             _mm256_set1_pd(w.of_class[1].half)};
  for (; j + 4 <= end; j += 4) {
    const __m256d half = per_lane(halves, long_lanes(j));
    const __m256d minus_half = _mm256_sub_pd(_mm256_setzero_pd(), half);
    const __m256d v = _mm256_loadu_pd(x + j);
    const int out = _mm256_movemask_pd(_mm256_or_pd(_mm256_cmp_pd(v, half, _CMP_GE_OQ),
                                                    _mm256_cmp_pd(v, minus_half, _CMP_LT_OQ)));
    if (out != 0) return j + __builtin_ctz(static_cast<unsigned>(out));
  }
  for (; j < end; ++j) {
    const double half = w.of(j).half;
    if (x[j] >= half || x[j] < -half) return j;
  }
  return end;
}

}  // namespace

std::int32_t correct_guessed_carries(double* x, std::int32_t begin, std::int32_t end,
                                     bool unsettled, std::int32_t change) {
  const balances w;
  for (std::int32_t j = begin; j < end; ++j) {
    if (change == 0) {
      if (!unsettled) return 0;
      j = next_unsettled(x, j, end, w);
      if (j == end) return 0;
    }
    change = take_change(x, j, change, w);
  }
  return change;
}

void finish_guessed_balancing(double* x, std::int32_t top_carry) {
  if (!settled_from_guesses(x, top_carry)) check_balanced(x);
}

void fast_patch(double* x) {
  const balances w;
  // Word 0 takes no incoming carry, as in the plain pass.
  const balance& first = w.of(0);
  std::int32_t carry = balanced_carry(x[0], first);
  x[0] = x[0] - carry * first.base;
  carry = balance_avx2(x, 1, n, carry, w);
  // The wrap-around pass, usually one word long, exactly as the plain one.
  for (std::int32_t j = 0; carry != 0;) {
    carry = settle(x, j, carry, w);
    if (++j == n) j = 0;
  }
}

void fast_check_balanced(const double* x) {
  // The plain check finds the first failing word and reports it.
  if (!within_limits_avx2(x, balances())) check_balanced(x);
}

}  // namespace tarvo
