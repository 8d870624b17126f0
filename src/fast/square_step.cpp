#include "residue/fast_residue.h"
#include "residue/residue.h"
#include "transform/fast_engine.h"

namespace tarvo {

double fast_linear_passes(double* x) {
  double err;
  if (rounded_and_balanced_ahead(x, &err)) return err;
  err = addsignal(x);
  fast_patch(x);
  fast_check_balanced(x);
  return err;
}

double fast_square_step(double* x) {
  fast_weighted_self_convolution(x, two_to_phi, two_to_minusphi);
  return fast_linear_passes(x);
}

}  // namespace tarvo
