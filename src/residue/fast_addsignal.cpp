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
// The work runs in blocks of words, each cut in four quarters whose words go
// through one loop side by side in vector lanes, a quarter per lane: the
// rounding, the chain and the word's own digit (balanced, when the balancing
// is merged in) at once, so that only the chain values, the words and a copy
// of the block's unrounded words leave the registers. The lane of a later
// quarter first runs over the last words of the quarter below, from no
// chain, and almost always has the plain chains by its start; where its last
// three do not agree, and from every word that may fail the check (near
// zero or near the top of its binade), the words are redone one by one, the
// plain way, until three words in a row come out as the lanes had them.
// Where no word is large enough for the pass to fail, the unrounded words of
// the whole vector are not kept: that copy would cost a real step more than
// the rest of the pass.
#include <immintrin.h>

#include <algorithm>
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
// Words per block: a multiple of sixteen, and a failing step stops early.
constexpr std::int32_t block_words = 256;

// sign * v for a sign mask (0 or all ones), in wrapping arithmetic.
inline std::uint64_t with_sign(std::uint64_t v, std::uint64_t sign) { return (v ^ sign) - sign; }

// v >> by with copies of its top bit shifted in.
inline std::uint64_t shifted_in_sign(std::uint64_t v, std::uint32_t by) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(v) >> by);
}

// A chain is kept as m ^ s, its magnitude m with its sign mask s xored in:
// every chain of the plain pass is below 2^53, so the sign is the top bit.
inline std::uint64_t sign_of(std::uint64_t signed_chain) {
  return shifted_in_sign(signed_chain, 63);
}

inline std::uint64_t magnitude_of(std::uint64_t signed_chain) {
  return signed_chain ^ sign_of(signed_chain);
}

inline std::uint32_t width_of(std::uint32_t shifts) { return shifts & 0xff; }

inline std::uint64_t digit_mask(std::uint32_t shifts) {
  return (std::uint64_t{1} << width_of(shifts)) - 1;
}

// Digit of the chain (magnitude m) of the word `shift` bits below word j.
inline std::uint64_t digit_at(std::uint64_t m, std::uint32_t shift, std::uint64_t mask) {
  return (m >> shift) & mask;
}

// The widths of words i - 3 to i added up: the chain of word i - 3 must end
// within them.
inline std::uint32_t window_bits(std::uint32_t w) { return (w & 0xff) + (w >> 24); }

// The work on one block of words. The chains are stored in the lanes' order:
// word k of the block (quarter k / quarter, position k % quarter in it) at
// 3 + 4 (k % quarter) + k / quarter; entries 0 to 2 belong to the last three
// words of the block before (zeros before word 0: no chain has run yet).
struct block_work {
  // What a word may owe stays below 2^(B + 3): a word within that of the top
  // of its binade may fail the check, and the lanes clamp magnitudes to that
  // below 2^52, which puts values of 2^52 or more, and NaN, among them.
  const double owed_reach = std::ldexp(1.0, std::ilogb(low) + 3);
  const double lane_clamp = rounding_limit - owed_reach;
  std::uint64_t chain[3 + block_words];
  // The chains that each lane had for the last three words below its quarter
  // after its lead-in (entry 4 t + r for lane r, t = 0 to 2 from the lowest).
  std::uint64_t lead_in[12];
  std::int32_t quarter = block_words / 4, quarter_bits = 6;
  // Whether a word may fail the check, whether a chain may run beyond its
  // window, whether a word may have been left out of its range by the merged
  // balancing. The lanes gather the first and the last in one, as both are
  // rare; the window test they leave out, as only where some word is large
  // enough for the pass to fail (may_fail, see safe_limit) can a chain run
  // beyond its window.
  bool any_check = false, maybe_beyond = false, any_unsettled = false;
  bool may_fail = true;
  bool failed = false;  // a chain beyond its window or of 2^53 or more
  // The block's unrounded words, in the order of the chains.
  double unrounded[block_words];
  double maxerr = 0.0;
  // For the merged balancing: the carry guessed out of the block's last word
  // and how far the true one is from it.
  std::int64_t last_guess = 0;
  std::int32_t carry_change = 0;

  // Only the entries of the words below a block are read before they are
  // written: clearing the whole array on every step would cost more.
  block_work() { chain[0] = chain[1] = chain[2] = 0; }

  // Word k's chain, k from -3 (the words below the block) on.
  std::uint64_t& of(std::int32_t k) {
    if (k < 0) return chain[3 + k];
    return chain[3 + slot(k)];
  }

  std::int32_t slot(std::int32_t k) const {
    return 4 * (k & (quarter - 1)) + (k >> quarter_bits);
  }

  double unrounded_of(std::int32_t k) const { return unrounded[slot(k)]; }

  void set_quarter(std::int32_t words) {
    quarter = words;
    quarter_bits = __builtin_ctz(static_cast<unsigned>(words));
  }

  // The last three chains lead the next block.
  void carry_over(std::int32_t count) {
    const std::uint64_t a = of(count - 3), b = of(count - 2), c = of(count - 1);
    chain[0] = a, chain[1] = b, chain[2] = c;
  }
};

// ---------------------------------------------------------------------------
// One word at a time, the plain way: for the words the lanes may have got
// wrong, and for blocks too short to cut.

// The rounding of a word on its own: a = |y| clamped to 2^52 (NaN gives the
// clamp), r = floor(a + 0.5) and the error r - a as the plain pass computes
// them; the lanes' operations for every word that passes the check.
struct own_rounding {
  double a, error;
  std::uint64_t magnitude, sign;
};

inline own_rounding round_alone(double y) {
  const double magnitude = std::fabs(y);
  const double a = magnitude < rounding_limit ? magnitude : rounding_limit;
  const double r = std::floor(a + 0.5);
  return {a, r - a, static_cast<std::uint64_t>(r), y < 0.0 ? ~std::uint64_t{0} : 0};
}

inline std::uint64_t bits_of(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// 2^E for 2^E <= a < 2^(E+1), 0 for a zero or subnormal a.
inline double binade_of(double a) {
  const std::uint64_t bits = bits_of(a) & 0x7ff0000000000000ull;
  double binade;
  std::memcpy(&binade, &bits, sizeof binade);
  return binade;
}

// Whether the non-negative b lies in a higher binade than a <= b, from their
// exponent fields.
inline bool higher_binade(double a, double b) {
  return (bits_of(a) ^ bits_of(b)) > 0x000fffffffffffffull;
}

// max(ceil(2^(E+1) - a), 1): the check holds when the magnitudes of the owed
// digits sum to less; 1 for a zero or subnormal a, which admits no digit; 0
// for a y of 2^52 or more or not finite, which admits nothing. 2^(E+1) - a is
// exact by Sterbenz.
inline std::uint64_t check_bound(double y, double a) {
  if (!(std::fabs(y) < rounding_limit)) return 0;
  const double binade = binade_of(a);
  return static_cast<std::uint64_t>(std::max(std::ceil((binade + binade) - a), 1.0));
}

// Whether the lanes left the word out of the error maximum and the repair
// must redo it: its magnitude, clamped as in the lanes, within what three
// digits can owe of the top of its binade (a zero or small value included).
// The same operations as the lanes'.
inline bool may_fail_check(double y, const block_work& b) {
  const double magnitude = std::fabs(y);
  const double a = magnitude < b.lane_clamp ? magnitude : b.lane_clamp;  // NaN gives the clamp
  return higher_binade(a, a + b.owed_reach);
}

// The chains of words i - 1, i - 2 and i - 3, each kept as m ^ s.
struct chains_below {
  std::uint64_t signed1, signed2, signed3;
};

// Word i takes round(y) plus the digits that the chains of words i - 1, i - 2
// and i - 3 give it, z; its own chain sends digit t of |z| in the mixed base
// to word i + t with the sign of z. Under the check z is 0 or has the sign s
// of y, so |z| = s z = |round(y)| + s (owed digits). Cut from m ^ s with the
// sign copied in from the top, a digit d comes out as d, or as mask - d for a
// negative chain, so the owed digits with their signs are those cuts less
// one mask per negative chain. Returns |z|; the check is left to the caller.
inline std::uint64_t chain_after(const chains_below& c, const std::uint8_t* width,
                                 std::uint64_t sign, std::uint64_t mask,
                                 std::uint64_t magnitude) {
  const std::uint64_t cut3 = shifted_in_sign(c.signed3, width[3]) & mask;
  const std::uint64_t cut2 = shifted_in_sign(c.signed2, width[2]) & mask;
  const std::uint64_t cut1 = shifted_in_sign(c.signed1, width[1]) & mask;
  const std::uint64_t less_negatives =
      (sign_of(c.signed1) + sign_of(c.signed2) + sign_of(c.signed3)) * mask;
  return magnitude + with_sign(cut1 + cut2 + cut3 + less_negatives, sign);
}

// The bytes of word j's chain widths (x86 is little endian, and only x86 runs
// this).
inline const std::uint8_t* widths_of(std::int32_t j) {
  return reinterpret_cast<const std::uint8_t*>(chain_shifts + j);
}

// The magnitudes of the digits owed to a word by the chains below.
inline std::uint64_t owed_magnitudes(const chains_below& c, const std::uint8_t* width,
                                     std::uint64_t mask) {
  return digit_at(magnitude_of(c.signed1), width[1], mask) +
         digit_at(magnitude_of(c.signed2), width[2], mask) +
         digit_at(magnitude_of(c.signed3), width[3], mask);
}

// A word that fails the check, as the plain pass does it: the digits that the
// chains of words i - 3, i - 2 and i - 1 wrote into it (a chain writes into a
// word while its carry is not 0), added one by one in that order to y, then
// the plain rounding. Returns its chain (m ^ s) and sets its error; `failed`
// for a rounded value of 2^53 or more.
__attribute__((noinline)) std::uint64_t round_in_order(double y, const chains_below& c,
                                                       std::uint32_t w, double& error,
                                                       bool& failed) {
  const std::uint64_t mask = digit_mask(w);
  const std::uint64_t below[3] = {c.signed1, c.signed2, c.signed3};
  double v = y;
  for (std::int32_t t = 3; t >= 1; --t) {
    const std::uint64_t carry = magnitude_of(below[t - 1]) >> ((w >> (8 * t)) & 0xff);
    if (carry == 0) continue;
    const double digit = static_cast<double>(carry & mask);
    if (sign_of(below[t - 1]) != 0) {
      v -= digit;
    } else {
      v += digit;
    }
  }
  if (!std::isfinite(v)) {  // no chain, as in the plain pass
    error = std::numeric_limits<double>::infinity();
    return 0;
  }
  const bool negative = v < 0.0;
  const double r = negative ? std::floor(0.5 - v) : std::floor(v + 0.5);
  error = negative ? r + v : r - v;
  if (!(r < chain_limit)) {
    failed = true;
    return 0;
  }
  const std::uint64_t sign = negative ? ~std::uint64_t{0} : 0;
  return static_cast<std::uint64_t>(r) ^ sign;
}

// The word's own digit of its chain, with its sign.
inline std::int64_t own_digit(std::uint64_t signed_chain, std::uint64_t mask) {
  const std::uint64_t sign = sign_of(signed_chain);
  return static_cast<std::int64_t>(with_sign((signed_chain ^ sign) & mask, sign));
}

// The carry out of a digit d alone: 1 at or above half the base, -1 below
// minus half.
inline std::int64_t guessed_carry(std::int64_t d, std::uint32_t shifts) {
  const std::int64_t half = std::int64_t{1} << (width_of(shifts) - 1);
  return static_cast<std::int64_t>(d >= half) - static_cast<std::int64_t>(d < -half);
}

// The guess of the carry into word k of the block, from the final chain of
// the word below: none into word 0 and from words 0 to 2, which keep their
// digits for the wrap-around ones.
inline std::int64_t guess_into(std::int32_t begin, std::int32_t k, block_work& b) {
  const std::int32_t j = begin + k;
  if (j <= 3) return 0;
  const std::uint32_t below = chain_shifts[j - 1];
  return guessed_carry(own_digit(b.of(k - 1), digit_mask(below)), below);
}

// Word j's value from its chain: its own digit, or with the balancing merged
// in, that digit plus the guessed carry in less the guessed carry out times
// the base. Words 0 to 2 keep their digits. Notes a word left out of range.
template <bool balanced>
inline double word_value(std::int32_t begin, std::int32_t k, std::uint64_t signed_chain,
                         block_work& b) {
  const std::int32_t j = begin + k;
  const std::uint32_t w = chain_shifts[j];
  const std::int64_t own = own_digit(signed_chain, digit_mask(w));
  if (!balanced || j < 3) return static_cast<double>(own);
  const std::int64_t base = std::int64_t{1} << width_of(w);
  const std::int64_t settled = own + guess_into(begin, k, b) - guessed_carry(own, w) * base;
  if (settled >= base / 2 || settled < -base / 2) b.any_unsettled = true;
  return static_cast<double>(settled);
}

// Word k of the block the plain way, from the final chains of the three words
// below: the check, the plain order for a word that fails it, the error, the
// window test and the word's value. Returns its chain, m ^ s, and stores it.
template <bool balanced>
std::uint64_t redo_word(double* x, std::int32_t begin, std::int32_t k, block_work& b) {
  const std::int32_t j = begin + k;
  const std::uint32_t w = chain_shifts[j];
  const std::uint64_t mask = digit_mask(w);
  const double y = b.unrounded_of(k);
  const own_rounding z = round_alone(y);
  const chains_below c = {b.of(k - 1), b.of(k - 2), b.of(k - 3)};
  std::uint64_t chain = chain_after(c, widths_of(j), z.sign, mask, z.magnitude) ^ z.sign;
  double error = z.error;
  const std::uint64_t bound = check_bound(y, z.a);
  if (bound <= 3 * mask && owed_magnitudes(c, widths_of(j), mask) >= bound) {
    chain = round_in_order(y, c, w, error, b.failed);
  }
  if (error > b.maxerr) b.maxerr = error;
  const std::uint32_t window = window_bits(w);
  if (window < 64 && (magnitude_of(c.signed3) >> window) != 0) b.maybe_beyond = true;
  b.of(k) = chain;
  x[j] = word_value<balanced>(begin, k, chain, b);
  return chain;
}

// ---------------------------------------------------------------------------
// The lanes: four words at a time, one of each quarter.

TARVO_AVX2 inline __m256i load(const std::uint64_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TARVO_AVX2 inline void store(std::uint64_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Rows of four words to columns and back: after it, a holds entry 0 of each
// row, b entry 1, and so on.
TARVO_AVX2 inline void transpose(__m256d& a, __m256d& b, __m256d& c, __m256d& d) {
  const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
  const __m256d t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
  a = _mm256_permute2f128_pd(t0, t2, 0x20);
  b = _mm256_permute2f128_pd(t1, t3, 0x20);
  c = _mm256_permute2f128_pd(t0, t2, 0x31);
  d = _mm256_permute2f128_pd(t1, t3, 0x31);
}

TARVO_AVX2 inline void transpose(__m256i* v) {
  __m256d a = _mm256_castsi256_pd(v[0]), b = _mm256_castsi256_pd(v[1]);
  __m256d c = _mm256_castsi256_pd(v[2]), d = _mm256_castsi256_pd(v[3]);
  transpose(a, b, c, d);
  v[0] = _mm256_castpd_si256(a), v[1] = _mm256_castpd_si256(b);
  v[2] = _mm256_castpd_si256(c), v[3] = _mm256_castpd_si256(d);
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

// What the lanes gather over the block: the error maximum, and whether a
// word may fail the check or be out of its range, in one; and the clamp and
// reach of the check.
struct lane_totals {
  __m256d maxerr;
  __m256i rare;
  __m256d clamp, reach;
};

TARVO_AVX2 inline __m256i lane0(std::uint64_t v) {
  return _mm256_set_epi64x(0, 0, 0, static_cast<long long>(v));
}

// v with lane 0 from `first`.
TARVO_AVX2 inline __m256i lane0_from(__m256i v, __m256i first) {
  return _mm256_blend_epi32(v, first, 0x03);
}

// Lane 0 continues the chains of the block before.
TARVO_AVX2 lane_chains carried_chains(std::int32_t begin, const block_work& b) {
  const std::uint32_t w = chain_shifts[begin];
  return {lane0(magnitude_of(b.chain[2]) >> ((w >> 8) & 0xff)),
          lane0(magnitude_of(b.chain[1]) >> ((w >> 16) & 0xff)),
          lane0(magnitude_of(b.chain[0]) >> (w >> 24)),
          lane0(sign_of(b.chain[2])),
          lane0(sign_of(b.chain[1])),
          lane0(sign_of(b.chain[0])),
          lane0(static_cast<std::uint64_t>(b.last_guess))};
}

// One word in each lane, with the widths `shifts` and the gathered value y:
// its rounding, its chain (stored, as m ^ s, at `chain`) and its value.
//
// The check as may_fail_check has it, and for every word that passes it the
// rounding as round_alone has it; the error maximum counts every word, and
// the repair takes the errors word by word where one may fail the check.
// The chain as chain_after computes it, from digits cut off what the chains
// below still owe, each shifted once per word by the width of the word it
// left: the digit of word i - 1, the last to be known, enters last. What the
// chain of word i - 3 still owes past word i must be nothing, which the
// window test checks where it can fail. The value as word_value has it,
// with the guess of the word below in the same lane. A lead-in word
// (`counted` false) only moves the chains on.
template <bool balanced, bool counted>
TARVO_AVX2 inline __m256d lane_word(lane_chains& c, lane_totals& t, __m256d y, __m256i shifts,
                                    std::uint64_t* chain) {
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i width = _mm256_and_si256(shifts, _mm256_set1_epi64x(0xff));
  const __m256i base = _mm256_sllv_epi64(one, width);
  const __m256i mask = _mm256_sub_epi64(base, one);

  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), y);
  const __m256d a = _mm256_min_pd(magnitude, t.clamp);  // NaN gives the clamp
  const __m256d r = _mm256_floor_pd(_mm256_add_pd(a, _mm256_set1_pd(0.5)));
  const __m256d shift = _mm256_set1_pd(4503599627370496.0);  // r + 2^52 holds r in its low bits
  const __m256i rounded = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(r, shift)),
                                           _mm256_castpd_si256(shift));
  const __m256i sign = _mm256_castpd_si256(_mm256_cmp_pd(y, _mm256_setzero_pd(), _CMP_LT_OQ));
  if (counted) {
    // higher_binade(a, a + reach) in each lane.
    const __m256i check = _mm256_cmpgt_epi64(
        _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(a, t.reach)), _mm256_castpd_si256(a)),
        _mm256_set1_epi64x(0x000fffffffffffffll));
    t.rare = _mm256_or_si256(t.rare, check);
    t.maxerr = _mm256_max_pd(t.maxerr, _mm256_sub_pd(r, a));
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
  store(chain, _mm256_xor_si256(value, sign));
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
    if (counted) t.rare = _mm256_or_si256(t.rare, _mm256_srlv_epi64(rest, width));
    settled = _mm256_sub_epi64(rest, half);
    c.guess1 = _mm256_sub_epi64(_mm256_srlv_epi64(_mm256_add_epi64(v, base), width), one);
  }
  // Values below 2^51 in magnitude: v + 1.5 2^52 holds the integer v in its
  // low bits.
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);
  return _mm256_sub_pd(
      _mm256_castsi256_pd(_mm256_add_epi64(settled, _mm256_castpd_si256(magic))), magic);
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
TARVO_AVX2 lane_chains lead_in(const double* x, std::int32_t begin, std::int32_t quarter,
                               block_work& b) {
  const __m256i none = _mm256_setzero_si256();
  lane_chains c = {none, none, none, none, none, none, none};
  lane_totals unused = {_mm256_setzero_pd(), none, _mm256_set1_pd(b.lane_clamp),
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
      lane_word<balanced, false>(c, unused, y[i], shifts[i], chains + 4 * i);
    }
    if (k + 4 == quarter) std::memcpy(b.lead_in, chains + 4, sizeof b.lead_in);
  }
  const lane_chains first = carried_chains(begin, b);
  return {lane0_from(c.rest1, first.rest1), lane0_from(c.rest2, first.rest2),
          lane0_from(c.rest3, first.rest3), lane0_from(c.s1, first.s1),
          lane0_from(c.s2, first.s2),       lane0_from(c.s3, first.s3),
          lane0_from(c.guess1, first.guess1)};
}

TARVO_AVX2 inline bool any_bit(__m256i v) { return !_mm256_testz_si256(v, v); }

// Two words of each of the four rows at p, p + quarter, ... as two words of
// the four rows side by side: the columns of p and p + 1.
TARVO_AVX2 inline void load_column_pair(const double* p, std::int32_t quarter, __m256d& even,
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
TARVO_AVX2 inline void load_width_pair(const std::uint32_t* p, std::int32_t quarter,
                                       __m256i& even, __m256i& odd) {
  auto pair = [](const std::uint32_t* q) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
  };
  const __m128i rows01 = _mm_unpacklo_epi64(pair(p), pair(p + quarter));
  const __m128i rows23 = _mm_unpacklo_epi64(pair(p + 2 * quarter), pair(p + 3 * quarter));
  even = _mm256_inserti128_si256(_mm256_castsi128_si256(rows01), rows23, 1);
  odd = _mm256_srli_epi64(even, 32);
}

TARVO_AVX2 inline void store_column_pair(double* p, std::int32_t quarter, __m256d even,
                                         __m256d odd) {
  const __m256d rows02 = _mm256_unpacklo_pd(even, odd), rows13 = _mm256_unpackhi_pd(even, odd);
  _mm_storeu_pd(p, _mm256_castpd256_pd128(rows02));
  _mm_storeu_pd(p + quarter, _mm256_castpd256_pd128(rows13));
  _mm_storeu_pd(p + 2 * quarter, _mm256_extractf128_pd(rows02, 1));
  _mm_storeu_pd(p + 3 * quarter, _mm256_extractf128_pd(rows13, 1));
}

// The block's words in the lanes, a quarter per lane, two words of each at a
// time (which keeps fewer vectors alive than four), the unrounded ones kept
// in the order of the chains. Needs quarters of a multiple of four words.
template <bool balanced>
TARVO_AVX2 void run_lanes(double* x, std::int32_t begin, std::int32_t count, block_work& b) {
  const std::int32_t quarter = count / 4;
  lane_chains c = lead_in<balanced>(x, begin, quarter, b);
  lane_totals t = {_mm256_setzero_pd(), _mm256_setzero_si256(),
                   _mm256_set1_pd(b.lane_clamp), _mm256_set1_pd(b.owed_reach)};
  const std::uint32_t* const widths = chain_shifts + begin;
  double* const words = x + begin;
  for (std::int32_t k = 0; k < quarter; k += 2) {
    __m256d even, odd;
    load_column_pair(words + k, quarter, even, odd);
    _mm256_storeu_pd(b.unrounded + 4 * k, even);
    _mm256_storeu_pd(b.unrounded + 4 * k + 4, odd);
    __m256i even_widths, odd_widths;
    load_width_pair(widths + k, quarter, even_widths, odd_widths);
    even = lane_word<balanced, true>(c, t, even, even_widths, b.chain + 3 + 4 * k);
    odd = lane_word<balanced, true>(c, t, odd, odd_widths, b.chain + 7 + 4 * k);
    store_column_pair(words + k, quarter, even, odd);
  }
  // The lanes' error maximum counts the words that may fail the check: where
  // there is one, the repair takes the errors word by word instead.
  const bool rare = any_bit(t.rare);
  b.any_check = b.any_unsettled = rare;
  if (rare) return;
  double lanes[4];
  _mm256_storeu_pd(lanes, t.maxerr);
  for (double e : lanes) b.maxerr = e > b.maxerr ? e : b.maxerr;
}

// ---------------------------------------------------------------------------
// Putting the lanes right.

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
    agreed = redo_word<balanced>(x, begin, k, b) == lane_chain ? agreed + 1 : 0;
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
// redone too: words 0 to 2 keep their digits and give word 3 no carry. Where
// a word may fail the check the errors are taken here, word by word.
template <bool balanced>
void repair_lanes(double* x, std::int32_t begin, std::int32_t count, block_work& b) {
  const std::int32_t quarter = b.quarter;
  std::int32_t plain = 0;
  for (std::int32_t start = 0; start < count; start += quarter) {
    if (start == 0 ? begin == 0 : plain <= start && !lead_in_agrees(start, b)) {
      plain = rerun_until_agreed<balanced>(x, begin, count, start, start == 0 ? 4 : 0, b);
    }
    if (!b.any_check) continue;
    for (std::int32_t k = start; k < start + quarter; ++k) {
      const double y = b.unrounded_of(k);
      if (!may_fail_check(y, b)) {
        const double error = round_alone(y).error;
        if (error > b.maxerr) b.maxerr = error;
      } else if (k >= plain) {
        plain = rerun_until_agreed<balanced>(x, begin, count, k, 0, b);
      }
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

// The digits that the chains of the last three words give to words 0, 1 and
// 2 once they run past word n - 1; those words hold small integers, so the
// digits add exactly, in any order. False, with nothing added, when one of
// those chains runs beyond word 2.
bool wrap_around(double* x, const block_work& h) {
  for (std::int32_t j = 0; j < 3; ++j) {
    // Word n - 3 + j, chain[j] after the last block, is three words below word j.
    const std::uint32_t window = window_bits(chain_shifts[j]);
    if (window < 64 && (magnitude_of(h.chain[j]) >> window) != 0) return false;
  }
  for (std::int32_t j = 0; j < 3; ++j) {
    const std::uint32_t w = chain_shifts[j];
    const std::uint64_t mask = digit_mask(w);
    std::uint64_t sum = 0;
    for (std::int32_t t = j + 1; t <= 3; ++t) {
      // Word n + j - t, which is chain[3 + j - t] after the last block.
      const std::uint64_t from = h.chain[3 + j - t];
      sum += with_sign(digit_at(magnitude_of(from), (w >> (8 * t)) & 0xff, mask), sign_of(from));
    }
    x[j] += static_cast<double>(static_cast<std::int64_t>(sum));
  }
  return true;
}

bool has_rounding_lanes() {
  static const bool lanes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  return lanes;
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
    for (std::int32_t k = 0; k < count; ++k) redo_word<balanced>(x, begin, k, b);
  }
  if (b.maybe_beyond && beyond_window(begin, count, b)) b.failed = true;
}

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
TARVO_AVX2 bool all_below(const double* x, double limit) {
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
      // back: a failure there would be a fault of this file.
      if (!may_fail) __builtin_trap();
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
  if (!wrap_around(x, work)) {
    if (!may_fail) __builtin_trap();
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
  if (!round_blocks<false>(x, work)) return false;
  *err = work.maxerr;
  return true;
}

bool rounded_and_balanced_ahead(double* x, double* err) {
  if (!has_rounding_lanes() || n < shortest_fast_length) return false;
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
