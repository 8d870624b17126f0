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

}  // namespace tarvo
