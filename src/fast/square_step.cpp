/*
 * Convolves x with itself in place first, because the linear passes then work on that result.
 */
#include "fast/square_step.h"

#include "fast/linear/linear.h"
#include "fast/transform/transform.h"

namespace tarvo {

double fast_square_step(double* x) {
  fast_weighted_self_convolution(x);
  return fast_linear_passes(x);
}

}  // namespace tarvo
