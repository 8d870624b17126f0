// Entry points of the fast engine into the transform subsystem. Each gives
// the same bits as the plain routine it stands for; when the fast tables are
// not built (plain engine chosen, or n too short to gain) each runs the plain
// routine itself.
#pragma once

namespace tarvo {

// fft_real_to_hermitian, fftinv_hermitian_to_real and squareg.
void fast_forward(double* z);
void fast_inverse(double* z);
void fast_squareg(double* z);

// The transform part of one squaring step: word k times phi[k] into slot
// permute[k] of a work array, squareg, and word k back from slot permute[k]
// times minusphi[k]. The fast path works in an array of its own, aligned to
// cache lines, and leaves `scrambled` alone.
void fast_weighted_self_convolution(double* x, const double* phi, const double* minusphi);

// to[i] = from[permute[i]]: words into the transform's order and back (the
// permutation is its own inverse), whole cache lines at a time.
void fast_permute(const double* from, double* to);

// Words can stay in the transform's order between steps when the fast tables
// hold these weights in that order (see prepare_weights).
bool fast_scrambled_ready(const double* phi, const double* minusphi);

// The transform part of a step on words in the transform's order, in place:
// fast_weighted_self_convolution with the prepared weights, without moving
// the words into that order and back.
void fast_weighted_square_scrambled(double* z);

}  // namespace tarvo
