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

}  // namespace tarvo
