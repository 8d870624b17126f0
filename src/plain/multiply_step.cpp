/*
 * Multiplies residues through one weighted cyclic convolution, then rounds and balances the
 * product in place; init_multiply must have allocated scrambled_factor first.
 */
#include <cstdlib>

#include "base/memory.h"
#include "plain/residue.h"
#include "plain/transform.h"

namespace tarvo {

double* scrambled_factor = nullptr;

void init_multiply() { scrambled_factor = allocate_array<double>(n); }

unsigned long long multiply_bytes(std::int32_t length) {
  return static_cast<unsigned long long>(length) * sizeof(double);
}

void release_multiply() {
  // free ignores null, so a repeated release does nothing.
  std::free(scrambled_factor);
  scrambled_factor = nullptr;
}

void weighted_convolution(double* x, const double* y) {
  // x is written only at the end, so y may be x.
  weigh_into_transform_order(y, scrambled_factor);
  weigh_into_transform_order(x, scrambled);
  // Leaves y's transform, not its weighted words, in scrambled_factor, so y is weighed afresh on
  // each call.
  multiplyg(scrambled, scrambled_factor);
  unweigh_from_transform_order(scrambled, x);
}

double tarvo_multiply(double* x, const double* y) {
  weighted_convolution(x, y);
  return round_and_balance(x);
}

}  // namespace tarvo
