// Residues modulo 2^q - 1 held in n balanced words of B or B + 1 bits,
// B = floor(q/n): the digit sizes, the weights, the word-size rule and the
// zero test.
//
// Word j starts at bit e_j: with b = q mod n != 0, e_0 = 0 and
// e_j = floor(q j / n) + 1; with b = 0 every word has B bits and e_j = j B.
// The vector stands for sum x[j] 2^(e_j) mod 2^q - 1.
#pragma once

#include <cstdint>

#include "layout/transform_tables.h"

namespace tarvo {

extern std::int32_t b;  // q mod n: the number of long words
extern std::int32_t c;  // n - b
extern double low, high, lowinv, highinv;
extern double* two_to_phi;
extern double* two_to_minusphi;

// Needs n and nm.
void init_tarvo(std::int32_t q);
void release_tarvo();

// 2^bits as the set-up computes it: exp(bits ln 2) rounded to an integer.
double digit_base(std::int32_t bits, double ln2);

// The word-size rule, shared by every pass over the words. r is (b j) mod n,
// kept by each caller as a running sum. Word 0 is long unless b = 0 (then all
// words are alike), word n - 1 is short.
inline bool is_long_word(std::int32_t j, std::int32_t r) {
  if (j == 0) return b != 0;
  return j != nm && r >= c;
}

inline double word_base(std::int32_t j, std::int32_t r) { return is_long_word(j, r) ? high : low; }

// 1 when the words stand for 0 modulo 2^q - 1, exactly; 0 otherwise.
int iszero(const double* x);

// e_j, the bit where word j starts, for the current layout of q.
std::int64_t word_position(std::int32_t j, std::int32_t q);

// A power of two as one word's part: `value` (2^(bit - e_word)) in `word`.
struct word_term {
  std::int32_t word;
  double value;
};

// 2^bit, 0 <= bit < q, as the term of the word where that bit falls.
word_term power_of_two_term(std::int32_t bit, std::int32_t q);

// The shift of s 2^shift after `squarings` squarings: shift 2^squarings
// modulo q.
std::int32_t shift_after(std::int32_t shift, std::int64_t squarings, std::int32_t q);

}  // namespace tarvo
