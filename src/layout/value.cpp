/*
 * Turns balanced words into one reduced GMP integer: words_value carries them into non-negative
 * digits, packs those into 64-bit limbs and folds the last carry back in, and unshifted_value then
 * rotates the shift out of that result.
 */
#include "layout/value.h"

#include <cmath>
#include <vector>

#include "layout/words.h"

namespace tarvo {

void mersenne_number(mpz_t m, std::int32_t q) {
  mpz_set_ui(m, 0);
  mpz_setbit(m, static_cast<mp_bitcnt_t>(q));
  mpz_sub_ui(m, m, 1);
}

void words_value(mpz_t value, const double* x, std::int32_t q) {
  const int short_bits = std::ilogb(low);
  std::vector<std::uint64_t> limbs(static_cast<std::size_t>(q) / 64 + 2, 0);
  std::int64_t carry = 0;
  std::uint64_t position = 0;
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const int bits = is_long_word(j, r) ? short_bits + 1 : short_bits;
    const std::int64_t v = static_cast<std::int64_t>(x[j]) + carry;
    // With 4 bits, v = -3 leaves digit 13 and carry -1, since 13 - 16 = -3.
    const std::uint64_t digit = static_cast<std::uint64_t>(v & ((std::int64_t{1} << bits) - 1));
    carry = v >> bits;  // arithmetic: floor division by the base
    const std::uint64_t shift = position % 64;
    limbs[position / 64] |= digit << shift;
    // A digit may cross into the next limb: 20 bits at shift 60 put 4 here and 16 there.
    if (shift != 0 && shift + bits > 64) limbs[position / 64 + 1] |= digit >> (64 - shift);
    position += static_cast<std::uint64_t>(bits);
    r = (r + b) & nm;
  }
  mpz_import(value, limbs.size(), -1, sizeof(std::uint64_t), 0, 0, limbs.data());
  // The carry out of the top word stands for carry 2^q, that is carry.
  mpz_t wrapped, m;
  mpz_init_set_si(wrapped, static_cast<long>(carry));
  mpz_init(m);
  mersenne_number(m, q);
  mpz_add(value, value, wrapped);
  // The floor remainder is never negative, even when a negative carry pulled the sum below zero.
  mpz_fdiv_r(value, value, m);
  mpz_clear(wrapped);
  mpz_clear(m);
}

void unshifted_value(mpz_t value, const double* x, std::int32_t q, std::int32_t shift) {
  words_value(value, x, q);
  if (shift == 0) return;
  mpz_t m;
  mpz_init(m);
  mersenne_number(m, q);
  mpz_mul_2exp(value, value, static_cast<mp_bitcnt_t>(q - shift));
  mpz_fdiv_r(value, value, m);
  mpz_clear(m);
}

}  // namespace tarvo
