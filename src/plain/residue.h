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

// One multiplication x <- x y mod 2^q - 1 in place, y (n words) unchanged
// and allowed to be x; returns its rounding error. The words go through
// the squaring's passes but for the point-wise product: y's transform goes
// into scrambled_factor.
double tarvo_multiply(double* x, const double* y);

// The transform part of tarvo_multiply: both factors weighted into
// `scrambled` and `scrambled_factor` as weighted_self_convolution weighs x,
// multiplyg, and word k back from slot permute[k] times its inverse weight.
void weighted_convolution(double* x, const double* y);

// Work array of tarvo_multiply's second factor: n doubles, made by
// init_multiply at set-up (after the layout) and freed by release_multiply;
// the fast engine makes it only where its transforms are the plain ones.
extern double* scrambled_factor;
void init_multiply();
void release_multiply();
unsigned long long multiply_bytes(std::int32_t length);

// The steps' shared parts: word k times its weight into slot permute[k] of
// z; word i back from slot permute[i] of z times its inverse weight; and the
// linear passes (addsignal, patch, check_balanced), returning the error.
void weigh_into_transform_order(const double* x, double* z);
void unweigh_from_transform_order(const double* z, double* x);
double round_and_balance(double* x);

double addsignal(double* x);
void patch(double* x);
void check_balanced(const double* x);

}  // namespace tarvo
