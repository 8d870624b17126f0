#include "driver/readings.h"

#include <gmp.h>

#include "layout/value.h"

namespace tarvo {

namespace {

bool is_prime(std::int32_t q) {
  if (q < 2) return false;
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
  if (mpz_sgn(s) < 0) mpz_add(s, s, m);
  const bool passes = mpz_jacobi(s, m) == -1;
  mpz_clear(s);
  mpz_clear(m);
  return passes;
}

std::uint64_t res64(const double* x, std::int32_t q, std::int32_t shift) {
  mpz_t s;
  mpz_init(s);
  unshifted_value(s, x, q, shift);
  mpz_fdiv_r_2exp(s, s, 64);
  std::uint64_t low_bits = 0;
  mpz_export(&low_bits, nullptr, -1, sizeof low_bits, 0, 0, s);
  mpz_clear(s);
  return low_bits;
}

}  // namespace tarvo
