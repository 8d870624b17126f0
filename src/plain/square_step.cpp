#include "plain/residue.h"
#include "plain/transform.h"

namespace tarvo {

void weigh_into_transform_order(const double* x, double* z) {
  // Word k, weighted, lands in slot permute[k]: the input order of the
  // forward transform. The permutation is its own inverse.
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t k = permute[i];
    z[i] = x[k] * two_to_phi[k];
  }
}

void unweigh_from_transform_order(const double* z, double* x) {
  for (std::int32_t i = 0; i < n; ++i) x[i] = z[permute[i]] * two_to_minusphi[i];
}

void weighted_self_convolution(double* x) {
  weigh_into_transform_order(x, scrambled);
  squareg(scrambled);
  unweigh_from_transform_order(scrambled, x);
}

double round_and_balance(double* x) {
  const double err = addsignal(x);
  patch(x);
  check_balanced(x);
  return err;
}

double tarvo_square(double* x) {
  weighted_self_convolution(x);
  return round_and_balance(x);
}

}  // namespace tarvo
