#include "transform/fast_engine.h"
#include "transform/transform.h"

namespace tarvo {

// Placeholder until the vector kernels land: the plain passes.
void fast_weighted_self_convolution(double* x, const double* phi, const double* minusphi) {
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t k = permute[i];
    scrambled[i] = x[k] * phi[k];
  }
  squareg(scrambled);
  for (std::int32_t i = 0; i < n; ++i) x[i] = scrambled[permute[i]] * minusphi[i];
}

}  // namespace tarvo
