// The transform length for an exponent: small enough words that every
// convolution output stays exact in a double.
#pragma once

#include <cstdint>

namespace tarvo {

// The smallest power of two n >= 2 with 10 q <= n (247 - 3 log2 n): at most
// 24.7 - 0.3 log2 n bits per word.
std::int32_t transform_length(std::int32_t q);

// The largest exponent that length n (a power of two) serves by that bound.
std::int64_t largest_exponent_for(std::int32_t n);

}  // namespace tarvo
