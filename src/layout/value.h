// The number that the words stand for, for exact arithmetic with GMP.
#pragma once

#include <gmp.h>

#include <cstdint>

namespace tarvo {

// sum x[j] 2^(e_j), reduced into [0, 2^q - 1), under the current layout; x
// holds n integer words in their own order, each below 2^52 in magnitude.
// Linear in n: the words are carried into digits and packed into limbs.
void words_value(mpz_t value, const double* x, std::int32_t q);

// 2^q - 1.
void mersenne_number(mpz_t m, std::int32_t q);

}  // namespace tarvo
