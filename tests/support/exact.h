// Exact arithmetic for the tests: GMP reads the words as the integer they
// stand for and runs the recurrence without rounding.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo_test {

// Bit position of every word under the current layout (b, n, low).
std::vector<std::int64_t> word_positions(std::int32_t q);

// sum x[j] 2^(e_j), reduced into [0, 2^q - 1).
mpz_class residue_value(const double* x, std::int32_t q);

// s_k modulo 2^q - 1, with s_0 = 4 and s <- s^2 - 2.
mpz_class lucas_lehmer_term(std::int32_t q, std::int64_t k);

// The line that --res64 prints for the final residue of q, from the terms
// above.
std::string res64_line(std::int32_t q);

}  // namespace tarvo_test
