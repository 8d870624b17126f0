/*
 * Rounds and balances in one merged pass, else in separate ones.
 */
#include "fast/linear/linear.h"
#include "plain/residue.h"

namespace tarvo {

double fast_linear_passes(double* x) {
  double err;
  if (rounded_and_balanced_ahead(x, &err)) return err;
  // The refused pass left x unrounded.
  err = addsignal(x);
  fast_patch(x);
  fast_check_balanced(x);
  return err;
}

}  // namespace tarvo
