/*
 * Multiplies x by y in place and returns the rounding error.
 */
#include "fast/multiply_step.h"

#include "fast/linear/linear.h"
#include "fast/transform/transform.h"

namespace tarvo {

// The linear passes need the convolution's unrounded result in x.
double fast_multiply_step(double* x, const double* y) {
  fast_weighted_convolution(x, y);
  return fast_linear_passes(x);
}

}  // namespace tarvo
