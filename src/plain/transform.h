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

}  // namespace tarvo
