// One squaring on words in their own order, as tarvo_square: the same words
// and the same error, by the fast transforms and linear passes.
#pragma once

namespace tarvo {

double fast_square_step(double* x);

}  // namespace tarvo
