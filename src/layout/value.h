// The number that the words stand for, for exact arithmetic with GMP.
#pragma once

#include <gmp.h>

#include <cstdint>

namespace tarvo {

// sum x[j] 2^(e_j), reduced into [0, 2^q - 1), under the current layout; x
// holds n integer words in their own order, each below 2^52 in magnitude.
// Linear in n: the words are carried into digits and packed into limbs.
void words_value(mpz_t value, const double* x, std::int32_t q);

// The value of words that hold s 2^shift modulo 2^q - 1: s, in
// [0, 2^q - 1). Multiplying by 2^(q - shift) = 2^(-shift) is a rotation of
// the q bits.
void unshifted_value(mpz_t value, const double* x, std::int32_t q, std::int32_t shift);

// 2^q - 1.
void mersenne_number(mpz_t m, std::int32_t q);

}  // namespace tarvo
