// The plain engine's modular squaring on the words of layout/words.h, and its
// linear passes: rounding and carrying, balancing, the range check. The
// reference bits every other engine repeats.
#pragma once

#include "layout/words.h"

namespace tarvo {

// One squaring s <- s^2 mod 2^q - 1 in place; returns its rounding error.
double tarvo_square(double* x);

// The transform part of tarvo_square: word k times its weight into slot
// permute[k] of `scrambled`, squareg, and word k back from slot permute[k]
// times its inverse weight.
void weighted_self_convolution(double* x);

double addsignal(double* x);
void patch(double* x);
void check_balanced(const double* x);

}  // namespace tarvo
