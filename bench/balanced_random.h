// Balanced words drawn uniformly from each word's range, for the current
// layout: a residue as the recurrence leaves it, for the benchmarks that
// time steps.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvo_bench {

std::vector<double> random_balanced_words(std::uint64_t seed);

}  // namespace tarvo_bench
