// The plain engine's transforms: in-place routines on one array of n doubles,
// in the layout that layout/transform_tables.h describes. Every product, sum
// and difference stands in the grouping that fixes its rounding: these are
// the reference bits every other engine repeats.
#pragma once

#include "layout/transform_tables.h"

namespace tarvo {

void fft_real_to_hermitian(double* z);
void fftinv_hermitian_to_real(double* z);
void square_hermitian(double* z);

// Cyclic self-convolution, factor exactly 1, in place and in bit-reversed order.
void squareg(double* z);

// z <- z * w point by point, on two Hermitian arrays; w unchanged.
void multiply_hermitian(double* z, const double* w);

// Cyclic convolution of z and w (both in bit-reversed order), factor exactly
// 1, into z in the same order; w is left holding its Hermitian array.
void multiplyg(double* z, double* w);

}  // namespace tarvo
