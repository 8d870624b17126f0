/*
 * Draws one generator value per word in index order, reduces it modulo that word's own base and
 * centres the digit on zero.
 */
#include "layout/sample_words.h"

#include "layout/words.h"

namespace tarvo {

namespace {

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

void fill_sample_words(double* x, std::uint64_t seed) {
  std::uint64_t state = seed;
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const auto base = static_cast<std::uint64_t>(word_base(j, r));
    const auto digit = static_cast<std::int64_t>(splitmix64(state) % base);
    // With a base of 8, draws 0 to 7 become -4 to 3.
    x[j] = static_cast<double>(digit - static_cast<std::int64_t>(base / 2));
    r = (r + b) & nm;
  }
}

}  // namespace tarvo
