// Residues modulo 2^q - 1 held in n balanced words of B or B + 1 bits,
// B = floor(q/n), and one modular squaring on them.
//
// Word j starts at bit e_j: with b = q mod n != 0, e_0 = 0 and
// e_j = floor(q j / n) + 1; with b = 0 every word has B bits and e_j = j B.
// The vector stands for sum x[j] 2^(e_j) mod 2^q - 1.
#pragma once

#include <cstdint>

#include "transform/transform.h"

namespace tarvo {

extern std::int32_t b;  // q mod n: the number of long words
extern std::int32_t c;  // n - b
extern double low, high, lowinv, highinv;
extern double* two_to_phi;
extern double* two_to_minusphi;

// Per-word size class, 1 for a long word and 0 for a short one, by the rule of
// is_long_word below: lets the fast passes pick a word's base from a table
// instead of a branch on a running sum.
extern std::int32_t* long_word;
// Per-word widths for the digit chains, four bytes in one integer: byte 0 the
// width of word j, byte t (1 to 3) the widths of the t words below it added
// up, cyclically (the chain of word j - t reaches word j after that many bits),
// but at most 63: the chain values are below 2^53, and a shift stays defined.
extern std::uint32_t* chain_shifts;
// For words held in the transform's order (word j at permute[j]): where each
// row begins, and the size classes of its words. Row u holds word u of each
// of the 64 segments of n/64 words, at 64 consecutive positions from
// row_lines[u]; bit l of row_classes[u] tells whether the word at
// row_lines[u] + l is long. Empty for fewer than 2^14 words, which stay in
// their own order: there the pass's fixed costs outweigh what it spares.
constexpr std::int32_t scrambled_length = 1 << 14;
constexpr std::int32_t row_length = 64;
extern std::int32_t* row_lines;
extern std::uint64_t* row_classes;
// n doubles of room for the fast rounding pass: where some word is large
// enough for it to hand the step to the plain pass, it keeps the gathered
// words there, to put them back.
extern double* unrounded_copy;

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

double tarvo_square(double* x);

// A residue as the steps of the recurrence hold it from one step to the
// next: on the fast engine in the transform's order, which spares each step
// moving the words into that order and back; else in its own order.
struct held_residue {
  double* words;
  // In the transform's order: the words as they were `since_checkpoint`
  // steps ago, from which a step that the fast pass declines is taken again.
  double* checkpoint;
  double* natural;  // the array the residue came from and goes back to
  std::int32_t since_checkpoint;
  bool scrambled;
};

// Whether the steps hold the words in the transform's order: on the fast
// engine, with its rounding lanes, from scrambled_length words on.
bool can_hold_scrambled();

// Takes the n words at x (x stays in use as room until release_held).
held_residue hold_residue(double* x);
// One step of the recurrence, s <- s^2 - 2: the squaring with the words and
// the error of tarvo_square, which it returns, then 2 less in word 0.
double recurrence_step(held_residue& r);
// The squaring of the last step again, from the checkpoint and in the words'
// own order, replacing r.words: what recurrence_step does where the fast pass
// declines. Returns its error.
double retake_squaring(held_residue& r);
// Puts the words back into r.natural, in their own order.
void release_held(held_residue& r);
// What the held words, their checkpoint and the row tables take on top of
// the rest, where the steps hold the words in the transform's order.
unsigned long long held_residue_bytes();

double addsignal(double* x);
void patch(double* x);
void check_balanced(const double* x);

}  // namespace tarvo
