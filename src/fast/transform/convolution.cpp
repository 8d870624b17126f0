// The fast transforms' entry points, each through the passes of the path the
// plan chose: in the blocks' depth-first order the forward transform below
// its top stage, the top stages with the squaring as one sweep, the inverse
// below its top stage; or the block pass, the column pass and the inverse
// block pass (DESIGN.md, section 2); a multiplication runs both factors'
// whole forward transforms, their point-wise product and the whole inverse.
// In a weighted step the words move into the transform's order and back as
// whole cache lines, and the weights multiply inside the leaf passes.
#include <chrono>

#include "base/runner.h"
#include "fast/order_choice.h"
#include "fast/plan.h"
#include "fast/transform/path.h"
#include "fast/transform/tables.h"
#include "fast/transform/transform.h"
#include "layout/transform_tables.h"
#include "plain/residue.h"
#include "plain/transform.h"

namespace tarvo {

namespace {

// The parts of the product and of its moves, where the plan says so and more
// than one thread takes them now.
bool in_parts_now() { return fast::plan.transform_in_parts && threads_taking_parts() > 1; }

// The transform in its passes (DESIGN.md, "In parts"): in parts where more
// than one thread takes them now; on the calling thread alone (one thread,
// or its helpers held back while the system preempts the process's threads)
// where the plan finds them faster there than the blocks' depth-first order
// (plan.passes_on_one_thread). With the helpers held back the
// depth-first order ran 1.2 to 1.5 times faster than the parts one after
// the other, from 2^16 to 2^20 words.
// Where that order adapts, the order chosen so far (fast/order_choice.h).
bool in_passes_now() {
  if (threads_taking_parts() > 1) return fast::plan.transform_in_parts;
  return fast::plan.one_thread_order_adapts ? fast::one_thread_order_choice.passes()
                                            : fast::plan.passes_on_one_thread;
}

void square_in_order(double* z, const double* phi, const double* minusphi, bool in_passes) {
  const fast::transform_passes& passes = *fast::plan.transform;
  if (in_passes) {
    passes.forward_blocks(z, phi);
    passes.run_columns(z, fast::column_work::square);
    passes.inverse_blocks(z, minusphi);
    return;
  }
  passes.square_depth_first(z, phi, minusphi);
}

// The weights multiply inside the leaf passes when given (else nullptr).
// Where the order on the calling thread alone adapts, each such squaring is
// timed for the choice.
void square_in_place(double* z, const double* phi, const double* minusphi) {
  if (!fast::plan.one_thread_order_adapts || threads_taking_parts() > 1) {
    square_in_order(z, phi, minusphi, in_passes_now());
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  square_in_order(z, phi, minusphi, fast::one_thread_order_choice.passes());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  fast::one_thread_order_choice.took(took.count());
}

// The whole forward transform and the whole inverse one, the weights (when
// given, else nullptr) multiplying inside the leaf passes.
void forward_in_lanes(double* z, const double* weight) {
  const fast::transform_passes& passes = *fast::plan.transform;
  if (in_passes_now()) {
    passes.forward_blocks(z, weight);
    passes.run_columns(z, fast::column_work::forward);
    return;
  }
  passes.forward_below_top(z, weight);
  passes.forward_stage(z, n);
}

void inverse_in_lanes(double* z, const double* weight) {
  const fast::transform_passes& passes = *fast::plan.transform;
  if (in_passes_now()) {
    passes.run_columns(z, fast::column_work::inverse);
    passes.inverse_blocks(z, weight);
    return;
  }
  passes.inverse_stage(z, n);
  passes.inverse_below_top(z, weight);
}

// The multiplication's moves into the transform's order and back.
void permute_for_product(const double* from, double* to) {
  const fast::transform_passes& passes = *fast::plan.transform;
  if (in_parts_now()) {
    passes.permute_lines_in_parts(from, to);
  } else {
    passes.permute_lines(from, to);
  }
}

// z (in the transform's order) times y (in its own), y's transform in the
// factor's work array.
void multiply_in_place(double* z, const double* y) {
  double* w = fast::tables.factor_work;
  permute_for_product(y, w);
  forward_in_lanes(w, fast::tables.phi_scrambled);
  forward_in_lanes(z, fast::tables.phi_scrambled);
  fast::plan.transform->multiply_points(z, w, in_parts_now());
  inverse_in_lanes(z, fast::tables.minusphi_scrambled);
}

}  // namespace

void fast_forward(double* z) {
  if (!fast::plan.transform_in_lanes) {
    fft_real_to_hermitian(z);
    return;
  }
  forward_in_lanes(z, nullptr);
}

void fast_inverse(double* z) {
  if (!fast::plan.transform_in_lanes) {
    fftinv_hermitian_to_real(z);
    return;
  }
  inverse_in_lanes(z, nullptr);
}

void fast_squareg(double* z) {
  if (!fast::plan.transform_in_lanes) {
    squareg(z);
    return;
  }
  square_in_place(z, nullptr, nullptr);
}

void fast_permute(const double* from, double* to) {
  if (!fast::plan.transform_in_lanes) {
    for (std::int32_t i = 0; i < n; ++i) to[i] = from[permute[i]];
    return;
  }
  fast::plan.transform->permute_lines(from, to);
}

void fast_weighted_square_scrambled(double* z) {
  square_in_place(z, fast::tables.phi_scrambled, fast::tables.minusphi_scrambled);
}

void fast_weighted_self_convolution(double* x) {
  if (!fast::plan.transform_in_lanes) {
    weighted_self_convolution(x);
    return;
  }
  double* z = fast::tables.work;
  fast::plan.transform->permute_lines(x, z);
  square_in_place(z, fast::tables.phi_scrambled, fast::tables.minusphi_scrambled);
  fast::plan.transform->permute_lines(z, x);
}

void fast_weighted_convolution(double* x, const double* y) {
  if (!fast::plan.transform_in_lanes) {
    weighted_convolution(x, y);
    return;
  }
  double* z = fast::tables.work;
  permute_for_product(x, z);
  multiply_in_place(z, y);
  permute_for_product(z, x);
}

void fast_weighted_multiply_scrambled(double* z, const double* y) { multiply_in_place(z, y); }

}  // namespace tarvo
