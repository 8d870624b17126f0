/*
 * Squares x in place by weighted convolution, then hands it to three further calls in order,
 * returning the first one's result.
 */
#include "residue/fast_residue.h"
#include "residue/residue.h"
#include "transform/fast_engine.h"

namespace tarvo {

double fast_square_step(double* x) {
  fast_weighted_self_convolution(x, two_to_phi, two_to_minusphi);
  const double err = fast_addsignal(x);
  fast_patch(x);
  fast_check_balanced(x);
  return err;
}

}  // namespace tarvo
