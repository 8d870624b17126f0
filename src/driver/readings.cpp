/*
 * Answers exact questions about the residue that the floating-point words hold, using GMP
 * integers. Each reading rebuilds the value with unshifted_value, forms 2^q - 1 where it needs the
 * modulus, and reduces the result to a yes or no or to 64 bits.
 */
#include "driver/readings.h"

#include <gmp.h>

#include "layout/value.h"

namespace tarvo {

namespace {

std::uint64_t low_64_bits(mpz_t s) {
  mpz_fdiv_r_2exp(s, s, 64);
  std::uint64_t low_bits = 0;
  // mpz_export writes nothing for a zero value, so low_bits has to start at 0.
  mpz_export(&low_bits, nullptr, -1, sizeof low_bits, 0, 0, s);
  return low_bits;
}

bool is_prime(std::int32_t q) {
  if (q < 2) return false;
  // d is 64 bits wide because d * d can pass 2^31 - 1: for the largest q the loop ends at 46341,
  // whose square is 2147488281.
  for (std::int64_t d = 2; d * d <= q; ++d) {
    if (q % d == 0) return false;
  }
  return true;
}

}  // namespace

bool self_check_applies(std::int32_t q) { return q >= 3 && is_prime(q); }

bool self_check_passes(const double* x, std::int32_t q, std::int32_t shift) {
  mpz_t s, m;
  mpz_init(s);
  mpz_init(m);
  unshifted_value(s, x, q, shift);
  mersenne_number(m, q);
  mpz_sub_ui(s, s, 2);
  // An s of 0 or 1 has become -2 or -1 and is brought back into the range from 0 to m - 1.
  if (mpz_sgn(s) < 0) mpz_add(s, s, m);
  // A symbol of 0, as for s = 2, fails just as 1 does.
  const bool passes = mpz_jacobi(s, m) == -1;
  mpz_clear(s);
  mpz_clear(m);
  return passes;
}

std::uint64_t res64(const double* x, std::int32_t q, std::int32_t shift) {
  mpz_t s;
  mpz_init(s);
  unshifted_value(s, x, q, shift);
  const std::uint64_t low_bits = low_64_bits(s);
  mpz_clear(s);
  return low_bits;
}

bool is_nine(const double* x, std::int32_t q, std::int32_t shift) {
  mpz_t u, m;
  mpz_init(u);
  mpz_init(m);
  unshifted_value(u, x, q, shift);
  mersenne_number(m, q);
  mpz_sub_ui(u, u, 9);
  // Divisibility also handles a negative difference and a modulus below 9: for q = 3, m is 7, u is
  // 2, and 2 - 9 = -7 passes.
  const bool nine = mpz_divisible_p(u, m) != 0;
  mpz_clear(u);
  mpz_clear(m);
  return nine;
}

std::uint64_t probable_prime_res64(const double* x, std::int32_t q, std::int32_t shift) {
  // v = 3^(2^q - 2) has 9 v = u. Where 3 divides 2^q - 1 (q even), 9 has no
  // inverse: with 2^q - 1 = 3^a r, r prime to 3, v is 0 modulo 3^a (a < 2^q
  // - 2) and u / 9 modulo r, which fixes it modulo 3^a r.
  mpz_t u, m, r, power, inverse, v;
  mpz_inits(u, m, r, power, inverse, v, nullptr);
  unshifted_value(u, x, q, shift);
  mersenne_number(m, q);
  mpz_set_ui(power, 3);
  const unsigned long a = mpz_remove(r, m, power);
  mpz_pow_ui(power, power, a);
  // For q = 4, m = 15 gives a = 1, r = 5 and u = 6: 6 * 4 = 24, times 2 is 48, modulo 5 is 3,
  // times 3 is 9, which is 3^14 modulo 15. For q = 2, r is 1 and v keeps its initial 0.
  if (mpz_cmp_ui(r, 1) != 0) {
    mpz_set_ui(inverse, 9);
    mpz_invert(inverse, inverse, r);
    mpz_mul(v, u, inverse);
    mpz_invert(inverse, power, r);  // v = 3^a ((v / 3^a) modulo r)
    mpz_mul(v, v, inverse);
    mpz_mod(v, v, r);
    mpz_mul(v, v, power);
  }
  const std::uint64_t low_bits = low_64_bits(v);
  mpz_clears(u, m, r, power, inverse, v, nullptr);
  return low_bits;
}

bool is_three_times(const double* d, std::int32_t d_shift, const double* w, std::int32_t w_shift,
                    std::int32_t q) {
  mpz_t dv, wv, m;
  mpz_inits(dv, wv, m, nullptr);
  unshifted_value(dv, d, q, d_shift);
  unshifted_value(wv, w, q, w_shift);
  mersenne_number(m, q);
  mpz_mul_ui(wv, wv, 3);
  mpz_sub(dv, dv, wv);
  // 3 w is not reduced first, so the two sides may differ by a multiple of m.
  const bool equal = mpz_divisible_p(dv, m) != 0;
  mpz_clears(dv, wv, m, nullptr);
  return equal;
}

}  // namespace tarvo
