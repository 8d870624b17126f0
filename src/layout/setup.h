// The layout of one exponent, built in order: the transform length n and nm,
// the transform tables, then the digit sizes and weights.
#pragma once

#include <cstdint>

namespace tarvo {

// The whole layout of q: its transform length, the tables, the digit sizes
// and the weights.
void set_up_layout(std::int32_t q);

// Releases the layout's tables.
void release_layout();

// Heap bytes of the layout's tables for a transform of `length` words.
unsigned long long layout_bytes(std::int32_t length);

}  // namespace tarvo
