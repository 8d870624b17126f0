// Entry points of the fast engine into the transform subsystem. Each gives
// the same bits as the plain routines it stands for.
#pragma once

namespace tarvo {

// The transform part of one squaring step: word k times phi[k] into slot
// permute[k] of `scrambled`, squareg, and word k back from slot permute[k]
// times minusphi[k].
void fast_weighted_self_convolution(double* x, const double* phi, const double* minusphi);

}  // namespace tarvo
