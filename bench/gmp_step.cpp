#include "gmp_step.h"

namespace tarvo_bench {

gmp_residue::gmp_residue(std::int32_t q) : q_(q) {
  mpz_inits(s_, t_, m_, nullptr);
  mpz_setbit(m_, static_cast<mp_bitcnt_t>(q));
  mpz_sub_ui(m_, m_, 1);
  // Room for the square, so the timed steps do not reallocate.
  mpz_realloc2(s_, 2 * static_cast<mp_bitcnt_t>(q) + 64);
  mpz_realloc2(t_, 2 * static_cast<mp_bitcnt_t>(q) + 64);
}

gmp_residue::~gmp_residue() { mpz_clears(s_, t_, m_, nullptr); }

void gmp_residue::assign(const mpz_t v) { mpz_set(s_, v); }

// t = s^2 < 2^(2q): low + high <= 2 (2^q - 1), so at most two subtractions
// of the modulus bring it into range.
void gmp_residue::fold_product() {
  const auto bits = static_cast<mp_bitcnt_t>(q_);
  mpz_tdiv_r_2exp(s_, t_, bits);
  mpz_tdiv_q_2exp(t_, t_, bits);
  mpz_add(s_, s_, t_);
  while (mpz_cmp(s_, m_) >= 0) mpz_sub(s_, s_, m_);
}

void gmp_residue::step() {
  mpz_mul(t_, s_, s_);
  fold_product();
  if (mpz_cmp_ui(s_, 2) < 0) mpz_add(s_, s_, m_);
  mpz_sub_ui(s_, s_, 2);
}

}  // namespace tarvo_bench
