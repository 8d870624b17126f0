/*
 * Draws n integer-valued doubles from one seeded generator, walking the layout's residue r along
 * to find each word's base.
 */
#include "balanced_random.h"

#include <random>

#include "layout/transform_tables.h"
#include "layout/words.h"

namespace tarvo_bench {

std::vector<double> random_balanced_words(std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::vector<double> x(static_cast<std::size_t>(tarvo::n));
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    const auto half = static_cast<std::int64_t>(tarvo::word_base(j, r) * 0.5);
    // Both bounds are inclusive: a base of 8 draws from -4 to 3.
    x[j] = static_cast<double>(std::uniform_int_distribution<std::int64_t>(-half, half - 1)(generator));
    r = (r + tarvo::b) & tarvo::nm;
  }
  return x;
}

}  // namespace tarvo_bench
