/*
 * Builds the arrays that give a word's size by lookup. The sizes are filled first, since both the
 * chain shifts and the row classes read long_word, and the layout's tables must exist before any
 * of this runs. Without `rows` the row arrays are left unbuilt, and release can still free them as
 * null.
 */
#include "fast/word_tables.h"

#include <cmath>
#include <cstdlib>

#include "base/memory.h"

namespace tarvo {

std::int32_t* long_word = nullptr;
std::uint32_t* chain_shifts = nullptr;
std::int32_t* row_lines = nullptr;
std::uint64_t* row_classes = nullptr;
double* unrounded_copy = nullptr;

namespace {

void fill_word_sizes() {
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    long_word[j] = is_long_word(j, r) ? 1 : 0;
    // r stays j b mod n; the mask can do the reduction because n is a power of two.
    r = (r + b) & nm;
  }
}

void fill_chain_shifts() {
  const std::uint32_t short_bits = static_cast<std::uint32_t>(std::ilogb(low));
  auto width = [&](std::int32_t j) {
    // The mask wraps indexes below zero to the top words: -1 becomes n - 1.
    return short_bits + static_cast<std::uint32_t>(long_word[j & nm]);
  };
  for (std::int32_t j = 0; j < n; ++j) {
    std::uint32_t packed = width(j), below = 0;
    for (std::int32_t t = 1; t <= 3; ++t) {
      below += width(j - t);
      // Width 19 for j and 18 for each of the three below pack as 19, 18, 36, 54.
      packed |= (below < 63 ? below : 63) << (8 * t);
    }
    chain_shifts[j] = packed;
  }
}

// Word s n/64 + u sits at permute[s n/64 + u] = 64 rev(u) + rev(s), with
// rev(u) = permute[64 u] over the low bits.
void fill_scrambled_tables() {
  const std::int32_t rows = n / row_length;
  row_lines = allocate_array<std::int32_t>(rows);
  row_classes = allocate_array<std::uint64_t>(rows);
  for (std::int32_t u = 0; u < rows; ++u) {
    // For n = 4096 and u = 1, permute[64] = 32, so the row begins at 2048.
    row_lines[u] = row_length * permute[row_length * u];
    std::uint64_t classes = 0;
    for (std::int32_t l = 0; l < row_length; ++l) {
      // permute is its own inverse, so it also turns a position back into its word.
      classes |= static_cast<std::uint64_t>(long_word[permute[row_lines[u] + l]]) << l;
    }
    row_classes[u] = classes;
  }
}

}  // namespace

void build_word_tables(bool rows) {
  long_word = allocate_array<std::int32_t>(n);
  chain_shifts = allocate_array<std::uint32_t>(n);
  unrounded_copy = allocate_array<double>(n);
  fill_word_sizes();
  fill_chain_shifts();
  if (rows) fill_scrambled_tables();
}

void release_word_tables() {
  std::free(long_word);
  std::free(chain_shifts);
  std::free(unrounded_copy);
  std::free(row_lines);
  std::free(row_classes);
  long_word = nullptr;
  chain_shifts = nullptr;
  unrounded_copy = nullptr;
  row_lines = nullptr;
  row_classes = nullptr;
}

unsigned long long word_table_bytes(std::int32_t length, bool rows) {
  const unsigned long long words = static_cast<unsigned long long>(length);
  const unsigned long long per_word = 2 * sizeof(std::int32_t) + sizeof(double);
  const unsigned long long row_tables =
      rows ? (words / row_length) * (sizeof(std::int32_t) + sizeof(std::uint64_t)) : 0;
  return words * per_word + row_tables;
}

}  // namespace tarvo
