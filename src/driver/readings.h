// What the run reads off the value of the words: the Jacobi self-check and
// the low 64 bits of the final residue.
#pragma once

#include <cstdint>

namespace tarvo {

// For a prime q >= 3, every s_k with k >= 1 has J(s_k - 2 | 2^q - 1) = -1;
// for composite q that does not hold, and there is nothing to check.
bool self_check_applies(std::int32_t q);

// Whether the words (n, in their own order, holding s 2^shift) pass that
// check.
bool self_check_passes(const double* x, std::int32_t q, std::int32_t shift = 0);

// s in [0, 2^q - 1) modulo 2^64, for words that hold s 2^shift.
std::uint64_t res64(const double* x, std::int32_t q, std::int32_t shift = 0);

// The probable-prime test's result u = 3^(2^q) modulo 2^q - 1, held as
// u 2^shift: whether it is 9, as for a prime 2^q - 1.
bool is_nine(const double* x, std::int32_t q, std::int32_t shift);

// The low 64 bits of 3^(2^q - 2) modulo 2^q - 1, from u = 3^(2^q) held as
// u 2^shift: u / 9, so that a prime gives 1.
std::uint64_t probable_prime_res64(const double* x, std::int32_t q, std::int32_t shift);

// The check of the probable-prime test: whether d = 3 w modulo 2^q - 1, for
// words that hold d 2^d_shift and w 2^w_shift.
bool is_three_times(const double* d, std::int32_t d_shift, const double* w, std::int32_t w_shift,
                    std::int32_t q);

}  // namespace tarvo
