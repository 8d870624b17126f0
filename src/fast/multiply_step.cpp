#include "fast/multiply_step.h"

#include "plain/residue.h"

namespace tarvo {

// For now the plain engine's multiplication.
double fast_multiply_step(double* x, const double* y) { return tarvo_multiply(x, y); }

}  // namespace tarvo
