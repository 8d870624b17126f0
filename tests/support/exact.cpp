/*
 * Works out in GMP integers what the floating-point words stand for and what the recurrence should
 * give.
 */
#include "support/exact.h"

#include <cmath>
#include <cstdio>

#include "layout/words.h"

namespace tarvo_test {

std::vector<std::int64_t> word_positions(std::int32_t q) {
  std::vector<std::int64_t> e(tarvo::n);
  const std::int64_t short_bits = std::ilogb(tarvo::low);
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    // With b zero the words are equally wide. Otherwise q = 521 and n = 32 put word 1 at 521 / 32
    // + 1 = 17. The product is taken in 64 bits so it cannot overflow.
    e[j] = tarvo::b == 0 ? j * short_bits
                         : (j == 0 ? 0 : static_cast<std::int64_t>(q) * j / tarvo::n + 1);
  }
  return e;
}

namespace {

mpz_class mersenne(std::int32_t q) {
  mpz_class m = 1;
  m <<= q;
  return m - 1;
}

mpz_class reduce(mpz_class v, const mpz_class& m) {
  v %= m;
  // The remainder takes the sign of v, so a negative sum needs one more m.
  if (v < 0) v += m;
  return v;
}

}  // namespace

mpz_class residue_value(const double* x, std::int32_t q) {
  const std::vector<std::int64_t> e = word_positions(q);
  mpz_class value = 0;
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    mpz_class word(x[j]);
    mpz_mul_2exp(word.get_mpz_t(), word.get_mpz_t(), e[j]);
    value += word;
  }
  return reduce(value, mersenne(q));
}

mpz_class lucas_lehmer_term(std::int32_t q, std::int64_t k) {
  const mpz_class m = mersenne(q);
  mpz_class s = 4, high;
  for (std::int64_t i = 0; i < k; ++i) {
    s = s * s - 2;
    // 2^q = 1: fold the high bits onto the low ones.
    while (s > m) {
      mpz_fdiv_q_2exp(high.get_mpz_t(), s.get_mpz_t(), q);
      mpz_fdiv_r_2exp(s.get_mpz_t(), s.get_mpz_t(), q);
      // For q = 5, 62 splits into 1 and 30 and folds to 31, which equals m, ends the loop and
      // becomes 0 in reduce.
      s += high;
    }
    // Squaring 0 or 1 leaves -2 or -1.
    if (s < 0) s += m;
  }
  return reduce(s, m);
}

std::string res64_line(std::int32_t q) {
  const mpz_class low = lucas_lehmer_term(q, q - 2) & ((mpz_class(1) << 64) - 1);
  char text[40];
  std::snprintf(text, sizeof text, "res64: %016llX",
                static_cast<unsigned long long>(mpz_get_ui(low.get_mpz_t())));
  return text;
}

}  // namespace tarvo_test
