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
// A word that fails the check (a value near zero or at the top of its binade
// under a carry, one of 2^52 or more, one that is not finite) is done as the
// plain pass does it: its digits added one by one in the order of their
// chains, then the plain rounding. By induction over the words every chain and
// every error is then the plain one.
//
// The chains are followed over four words (their own and three more), which
// holds every value of a real step. The chains of the last three words then
// reach only words 0 to 2, which already hold small integers: those digits add
// exactly, in any order. A longer chain, or a rounded value of 2^53 or more,
// ends the pass: the gathered words are put back and the plain pass runs
// instead, so the result is the plain one in every case. So it does for
// transforms of fewer than eight words, where a chain could reach a word twice.
//
// The work runs in blocks of words: first, for every word of the block on its
// own, in vector lanes, the rounding, the error and the bound of the check;
// then the chain values alone, the block's four quarters side by side in
// vector lanes and then put right in order where a quarter began on a guess;
// then, in vector lanes again, each word's own digit and the window test.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "residue/fast_residue.h"
#include "residue/residue.h"

// Vector lanes, and shifts by a register that need not be the count register.
#define TARVO_AVX2 __attribute__((target("avx2,bmi2")))

namespace tarvo {

namespace {

constexpr double rounding_limit = 4503599627370496.0;  // 2^52
constexpr double chain_limit = 9007199254740992.0;     // 2^53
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
  // digit; 0 for a y of 2^52 or more or not finite, which admits nothing.
  std::uint64_t bound[block_words];
  // The plain error of the word.
  double error[block_words];
  // The sign of the rounded value as a mask, all ones when negative (-0.0
  // counts as non-negative), and its magnitude |z|, which the chain spreads.
  std::uint64_t sign[3 + block_words];
  std::uint64_t chain[3 + block_words];
  // 2^(width) - 1 for the word's width: the owed digits are cut with an and,
  // which measured faster in the chain loop than a bzhi by the width.
  std::uint64_t digit_mask[block_words];
  // All ones where the bound is at most three masks, so that the digits owed
  // might reach it: only there does run_chains sum them up.
  std::uint64_t check[block_words];
  std::uint64_t any_check = 0;  // whether one of the block's words has it
  std::uint64_t failed = 0;  // a chain beyond the window or of 2^53 or more
  double maxerr = 0.0;
  // For the merged balancing: the words that the lanes left out of range
  // (bit k % 4 of byte k / 4 for word k), whether there is one, the guessed
  // carry out of the block's last word and how far the true one is from it.
  std::uint8_t unsettled[block_words / 4];
  std::uint8_t any_unsettled = 0;
  std::int64_t last_guess = 0;
  std::int32_t carry_change = 0;

  // Only the entries of the words below a block are read before they are
  // written: clearing the whole arrays on every step would cost more.
  block_work() {
    for (std::int32_t t = 0; t < 3; ++t) sign[t] = chain[t] = 0;
  }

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

TARVO_AVX2 inline __m256i load(const std::uint64_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TARVO_AVX2 inline void store(std::uint64_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The rounding of a block's words, four at a time, each lane on its own word:
// a = |y| (clamped to 2^52, which keeps NaN and large values inside the
// conversions; their bound is 0), r = floor(a + 0.5) and the error r - a as
// the plain pass computes them, and 2^(E+1) - a, exact by Sterbenz, for the
// bound; and the words' digit masks from their widths.
TARVO_AVX2 void round_block(const double* x, double* copy, const std::uint32_t* shifts,
                            std::int32_t count, block_work& out) {
  const __m256d limit = _mm256_set1_pd(rounding_limit);
  const __m256d sign_bit = _mm256_set1_pd(-0.0);
  const __m256d exponent = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000ll));
  const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
  const __m256d zero = _mm256_setzero_pd();
  __m256i any_check = _mm256_setzero_si256();
  for (std::int32_t k = 0; k < count; k += 4) {
    const __m256d y = _mm256_loadu_pd(x + k);
    _mm256_storeu_pd(copy + k, y);
    const __m256d magnitude = _mm256_andnot_pd(sign_bit, y);
    const __m256d in_range = _mm256_cmp_pd(magnitude, limit, _CMP_LT_OQ);
    const __m256d a = _mm256_min_pd(magnitude, limit);  // NaN gives the limit
    const __m256d r = _mm256_floor_pd(_mm256_add_pd(a, half));
    _mm256_storeu_pd(out.error + k, _mm256_sub_pd(r, a));
    store(out.magnitude + k, integer_of(r));
    store(out.sign + 3 + k, _mm256_castpd_si256(_mm256_cmp_pd(y, zero, _CMP_LT_OQ)));
    const __m256d binade = _mm256_and_pd(a, exponent);
    const __m256d room = _mm256_sub_pd(_mm256_add_pd(binade, binade), a);
    const __m256d bound = _mm256_and_pd(_mm256_max_pd(_mm256_ceil_pd(room), one), in_range);
    store(out.bound + k, integer_of(bound));
    const __m256i widths = _mm256_and_si256(
        _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(shifts + k))),
        _mm256_set1_epi64x(0xff));
    const __m256i one_bit = _mm256_set1_epi64x(1);
    const __m256i mask = _mm256_sub_epi64(_mm256_sllv_epi64(one_bit, widths), one_bit);
    store(out.digit_mask + k, mask);
    const __m256i most_owed = _mm256_add_epi64(_mm256_add_epi64(mask, mask), mask);
    const __m256i check = _mm256_andnot_si256(_mm256_cmpgt_epi64(load(out.bound + k), most_owed),
                                              _mm256_set1_epi64x(-1));
    store(out.check + k, check);
    any_check = _mm256_or_si256(any_check, check);
  }
  out.any_check = static_cast<std::uint64_t>(!_mm256_testz_si256(any_check, any_check));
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

// Word k of the block as the plain pass does it, for a word that fails the
// check: the digits that the chains of words i - 3, i - 2 and i - 1 wrote into
// it (a chain writes into a word while its carry is not 0), added one by one
// in that order to y, then the plain rounding. Sets the word's sign, error
// and chain value; false for a rounded value of 2^53 or more.
__attribute__((noinline)) bool round_in_order(double y, std::uint32_t w, std::int32_t k,
                                              block_work& b) {
  const std::uint64_t mask = digit_mask(w);
  double v = y;
  for (std::int32_t t = 3; t >= 1; --t) {
    const std::uint64_t m = b.chain[3 + k - t];
    const std::uint64_t carry = m >> ((w >> (8 * t)) & 0xff);
    if (carry == 0) continue;
    const double digit = static_cast<double>(carry & mask);
    if (b.sign[3 + k - t] != 0) {
      v -= digit;
    } else {
      v += digit;
    }
  }
  if (!std::isfinite(v)) {  // no chain, as in the plain pass
    b.error[k] = std::numeric_limits<double>::infinity();
    b.sign[3 + k] = 0;
    b.chain[3 + k] = 0;
    return true;
  }
  const bool negative = v < 0.0;
  const double r = negative ? std::floor(0.5 - v) : std::floor(v + 0.5);
  b.error[k] = negative ? r + v : r - v;
  b.sign[3 + k] = negative ? ~std::uint64_t{0} : 0;
  b.chain[3 + k] = r < chain_limit ? static_cast<std::uint64_t>(r) : 0;
  return r < chain_limit;
}

// The check's exact form, for a word whose bound does not exceed what three
// digits can owe: the magnitudes of its owed digits, from the chains.
__attribute__((noinline)) bool fails_check(std::int32_t begin, std::int32_t k,
                                           const block_work& b) {
  const std::uint32_t w = chain_shifts[begin + k];
  std::uint64_t owed = 0;
  for (std::int32_t t = 1; t <= 3; ++t) {
    owed += digit_at(b.chain[3 + k - t], (w >> (8 * t)) & 0xff, b.digit_mask[k]);
  }
  return owed >= b.bound[k];
}

// v >> by with copies of its top bit shifted in.
inline std::uint64_t shifted_in_sign(std::uint64_t v, std::uint32_t by) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(v) >> by);
}

// The chains of words i - 1, i - 2 and i - 3, each kept as m ^ s (m its
// magnitude, s its sign mask). Every chain of the plain pass is below 2^53, so
// the sign is the top bit and needs no register of its own.
struct chains_below {
  std::uint64_t signed1, signed2, signed3;
};

inline std::uint64_t sign_of(std::uint64_t signed_chain) {
  return shifted_in_sign(signed_chain, 63);
}

// Word i takes round(y) plus the digits that the chains of words i - 1, i - 2
// and i - 3 give it, z; its own chain sends digit t of |z| in the mixed base
// to word i + t with the sign of z. Under the check z is 0 or has the sign s
// of y, so |z| = s z = |round(y)| + s (owed digits): the sign is known before
// the digits are. Cut from m ^ s with the sign copied in from the top, a digit
// d comes out as d, or as mask - d for a negative chain, so the owed digits
// with their signs are those cuts less one mask per negative chain, with no
// exclusive or per digit. The digit from word i - 1, the last to be known,
// then enters by an exclusive or and an addition: the chain from word to word
// is a shift, an and, an exclusive or and an addition. Returns |z| and moves
// the chains up by one word; the check is left to the caller.
inline std::uint64_t chain_after(chains_below& c, const std::uint8_t* width, std::uint64_t sign,
                                 std::uint64_t mask, std::uint64_t magnitude) {
  const std::uint64_t cut3 = shifted_in_sign(c.signed3, width[3]) & mask;
  const std::uint64_t cut2 = shifted_in_sign(c.signed2, width[2]) & mask;
  const std::uint64_t cut1 = shifted_in_sign(c.signed1, width[1]) & mask;
  const std::uint64_t less_negatives =
      (sign_of(c.signed1) + sign_of(c.signed2) + sign_of(c.signed3)) * mask;
  // with_sign(cut1, sign) = (cut1 ^ sign) - sign, the subtraction done early.
  const std::uint64_t known = magnitude - sign + with_sign(cut2 + cut3 + less_negatives, sign);
  const std::uint64_t chain = known + (cut1 ^ sign);
  c.signed3 = c.signed2, c.signed2 = c.signed1, c.signed1 = chain ^ sign;
  return chain;
}

// The bytes of word k's chain widths (x86 is little endian, and only x86 runs
// this).
inline const std::uint8_t* widths_of(std::int32_t begin, std::int32_t k) {
  return reinterpret_cast<const std::uint8_t*>(chain_shifts + begin + k);
}

// Word k's chain as the plain pass has it, from the plain chains of the three
// words below as stored: the check, and the plain way for a word that fails
// it. Sets the word's chain (and, the plain way, its sign and error).
void plain_chain(const double* copy, std::int32_t begin, std::int32_t k, block_work& b) {
  chains_below c = {b.chain[k + 2] ^ b.sign[k + 2], b.chain[k + 1] ^ b.sign[k + 1],
                    b.chain[k] ^ b.sign[k]};
  b.chain[k + 3] = chain_after(c, widths_of(begin, k), b.sign[k + 3], b.digit_mask[k],
                               b.magnitude[k]);
  if (b.check[k] != 0 && fails_check(begin, k, b)) {
    if (!round_in_order(copy[k], chain_shifts[begin + k], k, b)) b.failed = 1;
  }
}

// Chains of four words at a time, one per lane, kept apart as magnitudes and
// sign masks: for a chain below 2^53 the arithmetic shift of m ^ s that
// chain_after cuts from is the logical shift of m, xored with s.
struct lane_chains {
  __m256i m1, m2, m3;  // magnitudes of the chains of words i - 1, i - 2, i - 3
  __m256i s1, s2, s3;  // their signs
};

// chain_after in each lane, for a lane's word with widths w, sign, digit mask
// and rounded magnitude; the same sum, in another order, in wrapping
// arithmetic.
TARVO_AVX2 inline __m256i lane_chain_after(lane_chains& c, __m256i w, __m256i sign, __m256i mask,
                                           __m256i magnitude) {
  const __m256i byte = _mm256_set1_epi64x(0xff);
  const __m256i cut1 = _mm256_and_si256(
      _mm256_xor_si256(_mm256_srlv_epi64(c.m1, _mm256_and_si256(_mm256_srli_epi64(w, 8), byte)),
                       c.s1),
      mask);
  const __m256i cut2 = _mm256_and_si256(
      _mm256_xor_si256(_mm256_srlv_epi64(c.m2, _mm256_and_si256(_mm256_srli_epi64(w, 16), byte)),
                       c.s2),
      mask);
  const __m256i cut3 = _mm256_and_si256(
      _mm256_xor_si256(_mm256_srlv_epi64(c.m3, _mm256_srli_epi64(w, 24)), c.s3), mask);
  const __m256i negatives = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_and_si256(c.s1, mask), _mm256_and_si256(c.s2, mask)),
      _mm256_and_si256(c.s3, mask));
  const __m256i early = _mm256_sub_epi64(_mm256_add_epi64(cut2, cut3), negatives);
  // magnitude - sign + with_sign(early, sign) + (cut1 ^ sign): the digit of
  // word i - 1, the last known, enters last.
  const __m256i known = _mm256_sub_epi64(
      _mm256_add_epi64(magnitude,
                       _mm256_sub_epi64(_mm256_xor_si256(early, sign), sign)),
      sign);
  const __m256i chain = _mm256_add_epi64(known, _mm256_xor_si256(cut1, sign));
  c.m3 = c.m2, c.m2 = c.m1, c.m1 = chain;
  c.s3 = c.s2, c.s2 = c.s1, c.s1 = sign;
  return chain;
}

// Rows of four words to columns and back: after it, a holds entry 0 of each
// row, b entry 1, and so on.
TARVO_AVX2 inline void transpose(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  const __m256i t0 = _mm256_unpacklo_epi64(a, b), t1 = _mm256_unpackhi_epi64(a, b);
  const __m256i t2 = _mm256_unpacklo_epi64(c, d), t3 = _mm256_unpackhi_epi64(c, d);
  a = _mm256_permute2x128_si256(t0, t2, 0x20);
  b = _mm256_permute2x128_si256(t1, t3, 0x20);
  c = _mm256_permute2x128_si256(t0, t2, 0x31);
  d = _mm256_permute2x128_si256(t1, t3, 0x31);
}

// Four words of each quarter, from p, p + quarter, ..., as four words of the
// four quarters side by side.
TARVO_AVX2 inline void load_columns(const std::uint64_t* p, std::int32_t quarter, __m256i* v) {
#pragma GCC unroll 4
  for (std::int32_t r = 0; r < 4; ++r) v[r] = load(p + r * quarter);
  transpose(v[0], v[1], v[2], v[3]);
}

TARVO_AVX2 inline void load_width_columns(const std::uint32_t* p, std::int32_t quarter,
                                          __m256i* v) {
#pragma GCC unroll 4
  for (std::int32_t r = 0; r < 4; ++r) {
    v[r] = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r * quarter)));
  }
  transpose(v[0], v[1], v[2], v[3]);
}

// The chain from word to word is the one serial dependency of the pass. So
// the block is cut in four quarters whose chains run side by side in vector
// lanes, independent: quarter 0 from the chains of the block before, the
// others as if no chain came into them, and none doing the check.
// repair_chains then makes every chain the plain one. Needs quarters of a
// multiple of four words.
TARVO_AVX2 void run_chains_in_quarters(std::int32_t begin, std::int32_t count, block_work& b) {
  const std::int32_t quarter = count / 4;
  lane_chains c = {_mm256_set_epi64x(0, 0, 0, static_cast<long long>(b.chain[2])),
                   _mm256_set_epi64x(0, 0, 0, static_cast<long long>(b.chain[1])),
                   _mm256_set_epi64x(0, 0, 0, static_cast<long long>(b.chain[0])),
                   _mm256_set_epi64x(0, 0, 0, static_cast<long long>(b.sign[2])),
                   _mm256_set_epi64x(0, 0, 0, static_cast<long long>(b.sign[1])),
                   _mm256_set_epi64x(0, 0, 0, static_cast<long long>(b.sign[0]))};
  for (std::int32_t k = 0; k < quarter; k += 4) {
    __m256i magnitude[4], sign[4], mask[4], width[4], chain[4];
    load_columns(b.magnitude + k, quarter, magnitude);
    load_columns(b.sign + 3 + k, quarter, sign);
    load_columns(b.digit_mask + k, quarter, mask);
    load_width_columns(chain_shifts + begin + k, quarter, width);
#pragma GCC unroll 4
    for (std::int32_t t = 0; t < 4; ++t) {
      chain[t] = lane_chain_after(c, width[t], sign[t], mask[t], magnitude[t]);
    }
    transpose(chain[0], chain[1], chain[2], chain[3]);
#pragma GCC unroll 4
    for (std::int32_t r = 0; r < 4; ++r) store(b.chain + 3 + k + r * quarter, chain[r]);
  }
}

// The chains one after the other, the plain way, for blocks too short to cut.
void run_chains_in_order(const double* copy, std::int32_t begin, std::int32_t count,
                         block_work& b) {
  for (std::int32_t k = 0; k < count; ++k) plain_chain(copy, begin, k, b);
}

// A word's chain is a function of its own values and of the three chains
// below (with their signs), plus the check. So once three words in a row of
// one quarter come out of the plain computation as the quarter's run had
// them, the run's chains are the plain ones up to the next quarter or the next
// word with the check. From word k, with the chains below k plain, this redoes
// the words the plain way until that happens (or the block ends) and returns
// the word after the last one redone. A word that the plain way gives a new
// sign never counts as agreeing.
std::int32_t rerun_until_agreed(const double* copy, std::int32_t begin, std::int32_t count,
                                std::int32_t quarter, std::int32_t k, block_work& b) {
  std::int32_t agreed = 0;
  for (; k < count; ++k) {
    if (k % quarter == 0) agreed = 0;  // the quarter's run began on no chains
    const std::uint64_t run_chain = b.chain[k + 3], run_sign = b.sign[k + 3];
    plain_chain(copy, begin, k, b);
    const bool same = b.chain[k + 3] == run_chain && b.sign[k + 3] == run_sign;
    agreed = same ? agreed + 1 : 0;
    if (agreed == 3) return k + 1;
  }
  return count;
}

// The plain chains from the quarters' runs: each quarter but the first redone
// from its start, and every word with the check redone from there, in order,
// each until the runs agree again. Words below `plain` are known plain.
void repair_chains(const double* copy, std::int32_t begin, std::int32_t count, block_work& b) {
  const std::int32_t quarter = count / 4;
  std::int32_t plain = 0;
  for (std::int32_t start = 0; start < count; start += quarter) {
    if (start > 0 && plain <= start) {
      plain = rerun_until_agreed(copy, begin, count, quarter, start, b);
    }
    if (b.any_check == 0) continue;
    for (std::int32_t k = start; k < start + quarter; ++k) {
      if (k >= plain && b.check[k] != 0) {
        plain = rerun_until_agreed(copy, begin, count, quarter, k, b);
      }
    }
  }
}

// The widths of words i - 3 to i added up: the chain of word i - 3 must end
// within them.
inline std::uint32_t window_bits(std::uint32_t w) { return (w & 0xff) + (w >> 24); }

TARVO_AVX2 inline __m256i window_bits(__m256i w) {
  const __m256i byte = _mm256_set1_epi64x(0xff);
  return _mm256_add_epi64(_mm256_and_si256(w, byte), _mm256_srli_epi64(w, 24));
}

// For four words at a time, each lane on its own word: that the chain of word
// i - 3 ends in word i, the word's own digit with its sign, as a double (digits
// are below 2^32, so v + 1.5 2^52 holds the integer v in its low bits), and
// the largest error.
TARVO_AVX2 void settle_block(double* x, std::int32_t begin, std::int32_t count, block_work& b) {
  const __m256i byte = _mm256_set1_epi64x(0xff), one = _mm256_set1_epi64x(1);
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);  // 1.5 2^52
  const __m256i magic_bits = _mm256_castpd_si256(magic);
  __m256i beyond = _mm256_setzero_si256();
  __m256d maxerr = _mm256_set1_pd(b.maxerr);
  for (std::int32_t k = 0; k < count; k += 4) {
    const __m256i w = _mm256_cvtepu32_epi64(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain_shifts + begin + k)));
    const __m256i mask = _mm256_sub_epi64(_mm256_sllv_epi64(one, _mm256_and_si256(w, byte)), one);
    beyond = _mm256_or_si256(beyond, _mm256_srlv_epi64(load(b.chain + k), window_bits(w)));
    const __m256i sign = load(b.sign + 3 + k);
    const __m256i own = _mm256_sub_epi64(
        _mm256_xor_si256(_mm256_and_si256(load(b.chain + 3 + k), mask), sign), sign);
    const __m256d own_value = _mm256_castsi256_pd(_mm256_add_epi64(own, magic_bits));
    _mm256_storeu_pd(x + begin + k, _mm256_sub_pd(own_value, magic));
    maxerr = _mm256_max_pd(_mm256_loadu_pd(b.error + k), maxerr);
  }
  b.failed |= static_cast<std::uint64_t>(!_mm256_testz_si256(beyond, beyond));
  double lanes[4];
  _mm256_storeu_pd(lanes, maxerr);
  for (double e : lanes) b.maxerr = e > b.maxerr ? e : b.maxerr;
}

// settle_block with the balancing merged in. Each own digit d lies within its
// base B, so the plain carry out of d plus an incoming carry of -1, 0 or 1 is
// -1, 0 or 1 too, the one that leaves the word in [-B/2, B/2). Each lane
// guesses its word's carry out from d alone and balances d plus the guess of
// the word below; a word that ends out of range is marked, for
// correct_guessed_carries. Words 0 to 2 keep their digits (the plain pass
// settles them once the wrap-around digits are in) and give word 3 no guess.
TARVO_AVX2 void settle_and_balance_block(double* x, std::int32_t begin, std::int32_t count,
                                         block_work& b) {
  const __m256i byte = _mm256_set1_epi64x(0xff), one = _mm256_set1_epi64x(1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);  // 1.5 2^52
  const __m256i magic_bits = _mm256_castpd_si256(magic);
  __m256i beyond = zero;
  __m256d maxerr = _mm256_set1_pd(b.maxerr);
  __m256i guess_below = _mm256_set1_epi64x(b.last_guess);
  __m256i first_words = begin == 0 ? _mm256_set_epi64x(0, -1, -1, -1) : zero;
  int any_unsettled = 0;
  for (std::int32_t k = 0; k < count; k += 4) {
    const __m256i w = _mm256_cvtepu32_epi64(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain_shifts + begin + k)));
    const __m256i width = _mm256_and_si256(w, byte);
    const __m256i base = _mm256_sllv_epi64(one, width);
    const __m256i mask = _mm256_sub_epi64(base, one);
    beyond = _mm256_or_si256(beyond, _mm256_srlv_epi64(load(b.chain + k), window_bits(w)));
    const __m256i sign = load(b.sign + 3 + k);
    const __m256i own = _mm256_sub_epi64(
        _mm256_xor_si256(_mm256_and_si256(load(b.chain + 3 + k), mask), sign), sign);
    // The carry of d alone: 1 at or above B/2, -1 below -B/2.
    const __m256i half = _mm256_srli_epi64(base, 1);
    const __m256i minus_half = _mm256_sub_epi64(zero, half);
    const __m256i guess = _mm256_andnot_si256(
        first_words, _mm256_sub_epi64(_mm256_cmpgt_epi64(minus_half, own),
                                      _mm256_cmpgt_epi64(own, _mm256_sub_epi64(half, one))));
    // Lane 0 takes the guess of the last word of the group before.
    const __m256i incoming =
        _mm256_blend_epi32(_mm256_permute4x64_epi64(guess, 0x90), guess_below, 0x03);
    guess_below = _mm256_permute4x64_epi64(guess, 0xff);
    const __m256i settled = _mm256_blendv_epi8(
        _mm256_sub_epi64(_mm256_add_epi64(own, incoming), _mm256_sllv_epi64(guess, width)), own,
        first_words);
    const __m256i out = _mm256_andnot_si256(
        first_words, _mm256_or_si256(_mm256_cmpgt_epi64(settled, _mm256_sub_epi64(half, one)),
                                     _mm256_cmpgt_epi64(minus_half, settled)));
    const int marks = _mm256_movemask_pd(_mm256_castsi256_pd(out));
    b.unsettled[k >> 2] = static_cast<std::uint8_t>(marks);
    any_unsettled |= marks;
    first_words = zero;
    const __m256d value = _mm256_castsi256_pd(_mm256_add_epi64(settled, magic_bits));
    _mm256_storeu_pd(x + begin + k, _mm256_sub_pd(value, magic));
    maxerr = _mm256_max_pd(_mm256_loadu_pd(b.error + k), maxerr);
  }
  b.failed |= static_cast<std::uint64_t>(!_mm256_testz_si256(beyond, beyond));
  b.last_guess = _mm_cvtsi128_si64(_mm256_castsi256_si128(guess_below));
  b.any_unsettled = static_cast<std::uint8_t>(any_unsettled);
  double lanes[4];
  _mm256_storeu_pd(lanes, maxerr);
  for (double e : lanes) b.maxerr = e > b.maxerr ? e : b.maxerr;
}

// The digits that the chains of the last three words give to words 0, 1 and
// 2 once they run past word n - 1; those words hold small integers, so the
// digits add exactly, in any order. False, with nothing added, when one of
// those chains runs beyond word 2.
bool wrap_around(double* x, const block_work& h) {
  for (std::int32_t j = 0; j < 3; ++j) {
    // Word n - 3 + j, h[j] after the last block, is three words below word j.
    const std::uint32_t window = window_bits(chain_shifts[j]);
    if (window < 64 && (h.chain[j] >> window) != 0) return false;
  }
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
  return true;
}

bool has_rounding_lanes() {
  static const bool lanes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  return lanes;
}

// The blocks in order; `balanced` merges the balancing into the last stage.
// False, with x as it was, when the plain rounding must run.
bool round_blocks(double* x, block_work& work, bool balanced) {
  for (std::int32_t begin = 0; begin < n; begin += block_words) {
    const std::int32_t count = n - begin < block_words ? n - begin : block_words;
    round_block(x + begin, unrounded_copy + begin, chain_shifts + begin, count, work);
    if (count % 16 == 0) {
      run_chains_in_quarters(begin, count, work);
      repair_chains(unrounded_copy + begin, begin, count, work);
    } else {
      run_chains_in_order(unrounded_copy + begin, begin, count, work);
    }
    if (balanced) {
      settle_and_balance_block(x, begin, count, work);
    } else {
      settle_block(x, begin, count, work);
    }
    if (work.failed != 0) {
      std::memcpy(x, unrounded_copy, static_cast<std::size_t>(begin + count) * sizeof(double));
      return false;
    }
    if (balanced && (work.any_unsettled != 0 || work.carry_change != 0)) {
      work.carry_change = correct_guessed_carries(x, begin, begin + count, work.unsettled,
                                                  work.carry_change);
    }
    work.carry_over(count);
  }
  if (!wrap_around(x, work)) {
    std::memcpy(x, unrounded_copy, static_cast<std::size_t>(n) * sizeof(double));
    return false;
  }
  return true;
}

}  // namespace

bool rounded_ahead(double* x, double* err) {
  // Without vector lanes the plain pass is the fast one.
  if (!has_rounding_lanes() || n < shortest_fast_length) return false;
  block_work work;
  if (!round_blocks(x, work, false)) return false;
  *err = work.maxerr;
  return true;
}

bool rounded_and_balanced_ahead(double* x, double* err) {
  if (!has_rounding_lanes() || n < shortest_fast_length) return false;
  block_work work;
  if (!round_blocks(x, work, true)) return false;
  finish_guessed_balancing(x, static_cast<std::int32_t>(work.last_guess) + work.carry_change);
  *err = work.maxerr;
  return true;
}

double fast_addsignal(double* x) {
  double err;
  return rounded_ahead(x, &err) ? err : addsignal(x);
}

}  // namespace tarvo
