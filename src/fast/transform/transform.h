// Entry points of the fast transforms. Each gives the same bits as the plain
// routine it stands for; where the plan keeps the transforms plain (fewer
// than smallest_fast_length words), each runs the plain routine itself.
#pragma once

namespace tarvo {

// fft_real_to_hermitian, fftinv_hermitian_to_real and squareg.
void fast_forward(double* z);
void fast_inverse(double* z);
void fast_squareg(double* z);

// weighted_self_convolution: word k times its weight into slot permute[k],
// squareg, and word k back from slot permute[k] times its inverse weight. The
// fast path works in an array of its own and leaves `scrambled` alone.
void fast_weighted_self_convolution(double* x);

// weighted_convolution: x <- the weighted cyclic convolution of x and y (y
// may be x), unweighted as the squaring's output. The fast path works in
// arrays of its own and leaves `scrambled` and `scrambled_factor` alone.
void fast_weighted_convolution(double* x, const double* y);

// The same on words held in the transform's order, in place, y in its own
// order: fast_weighted_convolution without moving the words into that
// order and back. From smallest_fast_length words on.
void fast_weighted_multiply_scrambled(double* z, const double* y);

// to[i] = from[permute[i]]: words into the transform's order and back (the
// permutation is its own inverse), whole cache lines at a time.
void fast_permute(const double* from, double* to);

// The transform part of a step on words in the transform's order, in place:
// fast_weighted_self_convolution without moving the words into that order
// and back.
void fast_weighted_square_scrambled(double* z);

}  // namespace tarvo
