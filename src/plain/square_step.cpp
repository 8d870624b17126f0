#include "residue/fast_residue.h"
#include "residue/residue.h"
#include "transform/engine.h"

namespace tarvo {

namespace {

// Word k, weighted, lands in slot permute[k]: the input order of the forward
// transform. The permutation is its own inverse.
void weight_and_scatter(const double* x) {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t k = permute[i];
    scrambled[i] = x[k] * two_to_phi[k];
  }
}

void gather_and_unweight(double* x) {
  for (std::int32_t i = 0; i < n; ++i) x[i] = scrambled[permute[i]] * two_to_minusphi[i];
}

}  // namespace

double tarvo_square(double* x) {
  if (active_engine() == engine_kind::fast) return fast_square_step(x);
  weight_and_scatter(x);
  squareg(scrambled);
  gather_and_unweight(x);
  const double err = addsignal(x);
  patch(x);
  check_balanced(x);
  return err;
}

}  // namespace tarvo
