// The passes the fast entry points chain: a block rests on its first half
// and its last two quarters (DESIGN.md, section 2). Blocks up to leaf_length
// are left to the leaf passes.
#pragma once

#include <cstdint>

namespace tarvo {
namespace fast {

// Every leaf and every stage below the top one, in depth-first order: the
// forward transform up to its top stage, the inverse from just below it.
// A weight array (nullptr for none), in the order of z, multiplies each
// position as the forward leaves load it and as the inverse leaves store it.
void forward_below_top(double* z, const double* weight);
void inverse_below_top(double* z, const double* weight);

// The stage of the block of length L at `block`.
void forward_stage(double* block, std::int32_t L);
void inverse_stage(double* block, std::int32_t L);

}  // namespace fast
}  // namespace tarvo
