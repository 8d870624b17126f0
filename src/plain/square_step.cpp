#include "plain/residue.h"
#include "plain/transform.h"

namespace tarvo {

void weighted_self_convolution(double* x) {
  // Word k, weighted, lands in slot permute[k]: the input order of the
  // forward transform. The permutation is its own inverse.
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t k = permute[i];
    scrambled[i] = x[k] * two_to_phi[k];
  }
  squareg(scrambled);
  for (std::int32_t i = 0; i < n; ++i) x[i] = scrambled[permute[i]] * two_to_minusphi[i];
}

double tarvo_square(double* x) {
  weighted_self_convolution(x);
  const double err = addsignal(x);
  patch(x);
  check_balanced(x);
  return err;
}

}  // namespace tarvo
