// The recurrence step as a GMP program would write it: square, fold the top
// q bits onto the bottom q (2^q = 1 modulo 2^q - 1), subtract 2.
#pragma once

#include <gmp.h>

#include <cstdint>

namespace tarvo_bench {

class gmp_residue {
 public:
  explicit gmp_residue(std::int32_t q);
  ~gmp_residue();
  gmp_residue(const gmp_residue&) = delete;
  gmp_residue& operator=(const gmp_residue&) = delete;

  // v must lie in [0, 2^q - 1).
  void assign(const mpz_t v);
  // s <- s^2 - 2 modulo 2^q - 1, left in [0, 2^q - 1).
  void step();
  const __mpz_struct* value() const { return s_; }
  const __mpz_struct* modulus() const { return m_; }

 private:
  void fold_product();
  std::int32_t q_;
  mpz_t s_, t_, m_;
};

}  // namespace tarvo_bench
