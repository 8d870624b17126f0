// A residue given as an integer, put into tarvo's word form: the starting
// point that tarvo and GMP share.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <vector>

namespace tarvo_bench {

// A pseudo-random residue in [0, 2^q - 1), the same for every run with q.
mpz_class random_residue(std::int32_t q);

// The n balanced words (each within half its base) that stand for v under
// the layout set up for q. Empty when the word widths that the bit
// positions give disagree with the layout's bases.
std::vector<double> balanced_words_of(const mpz_class& v, std::int32_t q);

}  // namespace tarvo_bench
