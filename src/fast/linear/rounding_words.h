// The word-level pieces of the fast rounding pass (addsignal.cpp): chains
// kept as integers with their signs, the work on one block, and one word at
// a time the plain way, for the words the lanes may have got wrong and for
// blocks too short to cut. Shared with the lanes (rounding_lanes.cpp) and the
// held pass (../held).
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fast/word_tables.h"

// Vector lanes, and shifts by a register that need not be the count register.
#define TARVO_ROUNDING_LANES __attribute__((target("avx2,bmi2")))

namespace tarvo {
namespace fast_rounding {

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
// What a word may owe stays below 2^(B + 3): a word within that of the top
// of its binade may fail the check, and the lanes clamp magnitudes to that
// below 2^52, which puts values of 2^52 or more, and NaN, among them.
struct lane_limits {
  const double owed_reach = std::ldexp(1.0, std::ilogb(low) + 3);
  const double lane_clamp = rounding_limit - owed_reach;
};

struct block_work : lane_limits {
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

// max(ceil(2^(E+1) - a), 1): the check holds when the magnitudes of the owed
// digits sum to less; 1 for a zero or subnormal a, which admits no digit; 0
// for a y of 2^52 or more or not finite, which admits nothing. 2^(E+1) - a is
// exact by Sterbenz.
inline std::uint64_t check_bound(double y, double a) {
  if (!(std::fabs(y) < rounding_limit)) return 0;
  const double binade = binade_of(a);
  return static_cast<std::uint64_t>(std::max(std::ceil((binade + binade) - a), 1.0));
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
__attribute__((noinline)) inline std::uint64_t round_in_order(double y, const chains_below& c,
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

// The guess of the carry into word j (word k of its block, whose chains `b`
// holds), from the final chain of the word below: none into word 0 and from
// words 0 to 2, which keep their digits for the wrap-around ones.
template <class Work>
inline std::int64_t guess_into(std::int32_t j, std::int32_t k, Work& b) {
  if (j <= 3) return 0;
  const std::uint32_t below = chain_shifts[j - 1];
  return guessed_carry(own_digit(b.of(k - 1), digit_mask(below)), below);
}

// Word j's value from its chain: its own digit, or with the balancing merged
// in, that digit plus the guessed carry in less the guessed carry out times
// the base. Words 0 to 2 keep their digits. Notes a word left out of range.
template <bool balanced, class Work>
inline double word_value(std::int32_t j, std::int32_t k, std::uint64_t signed_chain, Work& b) {
  const std::uint32_t w = chain_shifts[j];
  const std::int64_t own = own_digit(signed_chain, digit_mask(w));
  if (!balanced || j < 3) return static_cast<double>(own);
  const std::int64_t base = std::int64_t{1} << width_of(w);
  const std::int64_t settled = own + guess_into(j, k, b) - guessed_carry(own, w) * base;
  if (settled >= base / 2 || settled < -base / 2) b.any_unsettled = true;
  return static_cast<double>(settled);
}

// Word j, word k of its block, the plain way, from the final chains of the
// three words below: the check, the plain order for a word that fails it, the
// error, the window test and the word's value, stored in `word`. Returns its
// chain, m ^ s, and stores it. `b` holds the block's chains and unrounded
// words (block_work, or a view of one lane of a block of rows).
template <bool balanced, class Work>
std::uint64_t redo_word(double& word, std::int32_t j, std::int32_t k, Work& b) {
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
  word = word_value<balanced>(j, k, chain, b);
  return chain;
}

// The digits that the chains of the last three words (top_chains[0] to [2],
// from word n - 3 up) give to words 0, 1 and 2 once they run past word n - 1; those words hold small integers, so the
// digits add exactly, in any order. False, with nothing added, when one of
// those chains runs beyond word 2.
template <class Words>
bool wrap_around(Words x, const std::uint64_t* top_chains) {
  for (std::int32_t j = 0; j < 3; ++j) {
    // Word n - 3 + j is three words below word j.
    const std::uint32_t window = window_bits(chain_shifts[j]);
    if (window < 64 && (magnitude_of(top_chains[j]) >> window) != 0) return false;
  }
  for (std::int32_t j = 0; j < 3; ++j) {
    const std::uint32_t w = chain_shifts[j];
    const std::uint64_t mask = digit_mask(w);
    std::uint64_t sum = 0;
    for (std::int32_t t = j + 1; t <= 3; ++t) {
      // Word n + j - t.
      const std::uint64_t from = top_chains[3 + j - t];
      sum += with_sign(digit_at(magnitude_of(from), (w >> (8 * t)) & 0xff, mask), sign_of(from));
    }
    x[j] += static_cast<double>(static_cast<std::int64_t>(sum));
  }
  return true;
}

// Below this magnitude no word can make the pass fail (addsignal.cpp).
double safe_limit();

// Whether every one of the n words at x lies below `limit` in magnitude (a
// NaN does not).
TARVO_ROUNDING_LANES bool all_below(const double* x, double limit);

// The block's words in the lanes, a quarter per lane (rounding_lanes.cpp).
// Needs quarters of a multiple of four words.
template <bool balanced>
TARVO_ROUNDING_LANES void run_lanes(double* x, std::int32_t begin, std::int32_t count,
                                    block_work& b);

// For each quarter, bit i set where its word i may fail the check, which the
// lanes left out of the error maximum and the repair must redo
// (rounding_lanes.cpp).
TARVO_ROUNDING_LANES void words_that_may_fail(const block_work& b, std::uint64_t* flags);

}  // namespace fast_rounding
}  // namespace tarvo
