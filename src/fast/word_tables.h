// Per-word tables of the fast linear passes, built once at the fast engine's
// set-up from the layout (layout/words.h): they let the passes pick a word's
// size from a table instead of a branch on a running sum.
#pragma once

#include <cstdint>

#include "layout/words.h"

namespace tarvo {

// Per-word size class, 1 for a long word and 0 for a short one, by
// is_long_word.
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
// row_lines[u] + l is long. Built only where the residue is held so.
constexpr std::int32_t row_length = 64;
extern std::int32_t* row_lines;
extern std::uint64_t* row_classes;
// n doubles of room for the fast rounding pass: where some word is large
// enough for it to hand the step to the plain pass, it keeps the gathered
// words there, to put them back.
extern double* unrounded_copy;

// The row tables only with `rows`.
void build_word_tables(bool rows);
void release_word_tables();
unsigned long long word_table_bytes(std::int32_t length, bool rows);

}  // namespace tarvo
