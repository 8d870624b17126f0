// One multiplication on words in their own order, as tarvo_multiply: the same
// words and the same error.
#pragma once

namespace tarvo {

double fast_multiply_step(double* x, const double* y);

}  // namespace tarvo
