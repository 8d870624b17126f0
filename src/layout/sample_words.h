// Balanced words drawn from each word's whole range by a generator written
// out here (splitmix64), so that the same seed gives the same words on every
// platform: a residue with every word full, for the checks that compare
// engines and paths on a few steps (a run from s = 4 leaves most words 0 in
// its first steps).
#pragma once

#include <cstdint>

namespace tarvo {

// n words for the current layout, each in [-base/2, base/2 - 1].
void fill_sample_words(double* x, std::uint64_t seed);

}  // namespace tarvo
