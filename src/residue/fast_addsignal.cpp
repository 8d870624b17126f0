// Rounding and carry distribution whose only serial dependency is a short
// integer one.
//
// The plain pass rounds word i only after the digit chains of the words below
// have been added into it, in floating point, one digit at a time; that makes
// every word wait for the floating-point rounding of the one before. Here the
// chains run on integers, and word i is rounded on its gathered value y
// alone. Let P be the signed sum of the digits that the plain pass adds into
// it, A the sum of their magnitudes, 2^E <= |y| < 2^(E+1) and |y| < 2^52. If
// A = 0 or A < 2^(E+1) - |y| (the check), then
//   1. every partial sum is a multiple of y's last place below 2^(E+1) in
//      magnitude, which a double holds: the plain pass sees v = y + P
//      exactly, in whatever order its digits came;
//   2. |P| <= A < 2^(E+1) - |y| <= |y|, so v has the sign of y and
//      |v| = |y| + k for an integer k;
//   3. so the plain rounding gives floor(|v| + 1/2) = floor(|y| + 1/2) + k
//      with the sign of y, that is round(y) + P, and the error
//      floor(|v| + 1/2) - |v| equals floor(|y| + 1/2) - |y|; both are exact
//      in doubles below 2^52, so it is the same double.
// By induction over the words, while every word passes, every chain and every
// error is the plain one. A chain's value is then below 2^53, so with words of
// 14 bits or more it ends within four words, and the chains of the last three
// words reach only words 0 to 2, which already hold small integers: those
// digits add exactly, in any order.
//
// The work runs in blocks of words: first, for every word of the block on its
// own (in vector lanes where the processor has them), the rounding, the error
// and the bound of the check; then, in order, the integer chains. A word that
// fails the check (a value near zero or at the top of its binade under a
// carry, one of 2^52 or more, one that is not finite) stops the pass: the
// gathered words are put back and the plain pass runs instead, so the result
// is the plain one in every case. In a run that happens now and then in the
// first steps, while many words are still near zero, and always for
// transforms of fewer than eight words, where a chain could reach a word twice.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "residue/fast_residue.h"
#include "residue/residue.h"

// Vector lanes, and shifts by a register that need not be the count register.
#define TARVO_AVX2 __attribute__((target("avx2,bmi2")))

namespace tarvo {

namespace {

constexpr double rounding_limit = 4503599627370496.0;  // 2^52
// A chain covers its own word and the next three; with fewer than eight words
// a chain could reach a word twice, so short transforms take the plain pass.
constexpr std::int32_t shortest_fast_length = 8;
// Words per block: a multiple of four, and a failing step stops early.
constexpr std::int32_t block_words = 256;

// The work on one block of words. Entries 0 to 2 of `sign` and `chain` belong
// to the last three words of the block before (zeros before word 0: no chain
// has run yet), entry 3 + k to word k of the block.
struct block_work {
  // floor(|y| + 0.5), the plain rounding's magnitude.
  std::uint64_t magnitude[block_words];
  // max(ceil(2^(E+1) - |y|), 1): the check holds when the magnitudes of the
  // owed digits sum to less; 1 for a zero or subnormal y, which admits no
  // digit (the bound is not above 2^52).
  std::uint64_t bound[block_words];
  // The sign of y as a mask, all ones when y < 0 (-0.0 counts as
  // non-negative), and |z|, the magnitude that the word's chain spreads.
  std::uint64_t sign[3 + block_words] = {};
  std::uint64_t chain[3 + block_words] = {};
  std::uint64_t failed = 0;  // a value of 2^52 or more, not finite, or the check
  double maxerr = 0.0;

  // The last three chains lead the next block.
  void carry_over(std::int32_t count) {
    for (std::int32_t t = 0; t < 3; ++t) {
      sign[t] = sign[count + t];
      chain[t] = chain[count + t];
    }
  }
};

// An integer-valued double v in [0, 2^52] as an integer, through the bits of
// v + 2^52.
TARVO_AVX2 inline __m256i integer_of(__m256d v) {
  const __m256d shift = _mm256_set1_pd(4503599627370496.0);
  return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(v, shift)),
                          _mm256_castpd_si256(shift));
}

// The rounding of a block's words, four at a time, each lane on its own word:
// a = |y| (clamped to 2^52, which keeps NaN and large values inside the
// conversions; they fail anyway), r = floor(a + 0.5) and the error r - a as
// the plain pass computes them, and 2^(E+1) - a, exact by Sterbenz, for the
// bound.
TARVO_AVX2 void round_block(const double* x, double* copy, std::int32_t count, block_work& out) {
  const __m256d limit = _mm256_set1_pd(rounding_limit);
  const __m256d sign_bit = _mm256_set1_pd(-0.0);
  const __m256d exponent = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000ll));
  const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
  const __m256d zero = _mm256_setzero_pd();
  __m256d maxerr = _mm256_set1_pd(out.maxerr);
  __m256d in_range = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  for (std::int32_t k = 0; k < count; k += 4) {
    const __m256d y = _mm256_loadu_pd(x + k);
    _mm256_storeu_pd(copy + k, y);
    const __m256d magnitude = _mm256_andnot_pd(sign_bit, y);
    in_range = _mm256_and_pd(in_range, _mm256_cmp_pd(magnitude, limit, _CMP_LT_OQ));
    const __m256d a = _mm256_min_pd(magnitude, limit);  // NaN gives the limit
    const __m256d r = _mm256_floor_pd(_mm256_add_pd(a, half));
    maxerr = _mm256_max_pd(_mm256_sub_pd(r, a), maxerr);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.magnitude + k), integer_of(r));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.sign + 3 + k),
                        _mm256_castpd_si256(_mm256_cmp_pd(y, zero, _CMP_LT_OQ)));
    const __m256d binade = _mm256_and_pd(a, exponent);
    const __m256d room = _mm256_sub_pd(_mm256_add_pd(binade, binade), a);
    const __m256d bound = _mm256_max_pd(_mm256_ceil_pd(room), one);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.bound + k), integer_of(bound));
  }
  double lanes[4];
  _mm256_storeu_pd(lanes, maxerr);
  for (double e : lanes) out.maxerr = e > out.maxerr ? e : out.maxerr;
  out.failed |= static_cast<std::uint64_t>(_mm256_movemask_pd(in_range) != 0xF);
}

// sign * v for a sign mask (0 or all ones), in wrapping arithmetic.
inline std::uint64_t with_sign(std::uint64_t v, std::uint64_t sign) { return (v ^ sign) - sign; }

// Digit of the chain (magnitude m) of the word `shift` bits below word j.
inline std::uint64_t digit_at(std::uint64_t m, std::uint32_t shift, std::uint64_t mask) {
  return (m >> shift) & mask;
}

inline std::uint64_t digit_mask(std::uint32_t shifts) {
  return (std::uint64_t{1} << (shifts & 0xff)) - 1;
}

// Word i takes round(y) plus the digits that the chains of words i - 1, i - 2
// and i - 3 give it, z; its own chain sends digit t of |z| in the mixed base
// to word i + t with the sign of z. Under the check z is 0 or has the sign s
// of y, so |z| = s z = |round(y)| + s (owed digits): the sign is known before
// the digits are, and the digit from word i - 1, the last to be known, enters
// by one exclusive or and one addition. The chain from word to word is thus a
// shift, an and, an exclusive or and an addition long; this loop computes |z|
// alone, everything else is left to the lanes of settle_block.
TARVO_AVX2 void run_chains(std::int32_t begin, std::int32_t count, block_work& b) {
  const std::uint32_t* const shifts = chain_shifts + begin;
  std::uint64_t previous = b.chain[2];
  for (std::int32_t k = 0; k < count; ++k) {
    const std::uint32_t w = shifts[k];
    const std::uint64_t mask = digit_mask(w);
    const std::uint64_t* const sign = b.sign + k;  // words i - 3 .. i
    const std::uint64_t from2 = digit_at(b.chain[k + 1], (w >> 16) & 0xff, mask);
    const std::uint64_t from3 = digit_at(b.chain[k], w >> 24, mask);
    const std::uint64_t owed_earlier = with_sign(from2, sign[1]) + with_sign(from3, sign[0]);
    const std::uint64_t relative = sign[3] ^ sign[2];
    const std::uint64_t known = b.magnitude[k] + with_sign(owed_earlier, sign[3]) - relative;
    previous = known + (digit_at(previous, (w >> 8) & 0xff, mask) ^ relative);
    b.chain[k + 3] = previous;
  }
}

TARVO_AVX2 inline __m256i load(const std::uint64_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The digits that the chains of four words give to the words `offset` / 8
// above them, by the chain widths w of those words.
TARVO_AVX2 inline __m256i digits_from(const std::uint64_t* chain, __m256i w, int offset,
                                      __m256i mask) {
  const __m256i shift = _mm256_and_si256(_mm256_srli_epi64(w, offset), _mm256_set1_epi64x(0xff));
  return _mm256_and_si256(_mm256_srlv_epi64(load(chain), shift), mask);
}

// For four words at a time, each lane on its own word: the check (the digits
// owed to the word, from the chains of words i - 1 to i - 3, against the
// bound) and the word's own digit with its sign, as a double. Digits are below
// 2^32, so v + 1.5 2^52 holds the integer v in its low bits.
TARVO_AVX2 void settle_block(double* x, std::int32_t begin, std::int32_t count, block_work& b) {
  const __m256i byte = _mm256_set1_epi64x(0xff), one = _mm256_set1_epi64x(1);
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);  // 1.5 2^52
  const __m256i magic_bits = _mm256_castpd_si256(magic);
  __m256i failed = _mm256_setzero_si256();
  for (std::int32_t k = 0; k < count; k += 4) {
    const __m256i w = _mm256_cvtepu32_epi64(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain_shifts + begin + k)));
    const __m256i mask = _mm256_sub_epi64(_mm256_sllv_epi64(one, _mm256_and_si256(w, byte)), one);
    const std::uint64_t* const chain = b.chain + 3 + k;
    const __m256i owed_size = _mm256_add_epi64(
        _mm256_add_epi64(digits_from(chain - 1, w, 8, mask), digits_from(chain - 2, w, 16, mask)),
        digits_from(chain - 3, w, 24, mask));
    const __m256i within = _mm256_cmpgt_epi64(load(b.bound + k), owed_size);
    failed = _mm256_or_si256(failed, _mm256_andnot_si256(within, _mm256_set1_epi64x(-1)));
    const __m256i sign = load(b.sign + 3 + k);
    const __m256i own = _mm256_sub_epi64(
        _mm256_xor_si256(_mm256_and_si256(load(b.chain + 3 + k), mask), sign), sign);
    const __m256d own_value = _mm256_castsi256_pd(_mm256_add_epi64(own, magic_bits));
    _mm256_storeu_pd(x + begin + k, _mm256_sub_pd(own_value, magic));
  }
  b.failed |= static_cast<std::uint64_t>(!_mm256_testz_si256(failed, failed));
}

// The digits that the chains of the last three words give to words 0, 1 and
// 2 once they run past word n - 1; those words hold small integers, so the
// digits add exactly, in any order.
void wrap_around(double* x, const block_work& h) {
  for (std::int32_t j = 0; j < 3; ++j) {
    const std::uint32_t w = chain_shifts[j];
    const std::uint64_t mask = digit_mask(w);
    std::uint64_t sum = 0;
    for (std::int32_t t = j + 1; t <= 3; ++t) {
      // Word n + j - t, which is h[3 + j - t] after the last block.
      const std::int32_t from = 3 + j - t;
      sum += with_sign(digit_at(h.chain[from], (w >> (8 * t)) & 0xff, mask), h.sign[from]);
    }
    x[j] += static_cast<double>(static_cast<std::int64_t>(sum));
  }
}

}  // namespace

bool rounded_ahead(double* x, double* err) {
  // Without vector lanes the plain pass is the fast one. Four words of at
  // least 14 bits hold any |z| below 2^53, so no chain outgrows the window.
  static const bool vector_lanes =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  if (!vector_lanes || n < shortest_fast_length || std::ilogb(low) < 14) return false;
  block_work work;
  for (std::int32_t begin = 0; begin < n; begin += block_words) {
    const std::int32_t count = n - begin < block_words ? n - begin : block_words;
    round_block(x + begin, unrounded_copy + begin, count, work);
    run_chains(begin, count, work);
    settle_block(x, begin, count, work);
    if (work.failed != 0) {
      std::memcpy(x, unrounded_copy, static_cast<std::size_t>(begin + count) * sizeof(double));
      return false;
    }
    work.carry_over(count);
  }
  wrap_around(x, work);
  *err = work.maxerr;
  return true;
}

double fast_addsignal(double* x) {
  double err;
  return rounded_ahead(x, &err) ? err : addsignal(x);
}

}  // namespace tarvo
