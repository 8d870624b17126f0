/*
 * Steps and multiplies a residue it does not own: hold stores only the pointer, so the caller's
 * array changes in place and must outlive its use here.
 */
#include "plain/plain_engine.h"

#include <cstring>

#include "plain/residue.h"

namespace tarvo {
namespace plain {

namespace {
double* held = nullptr;
}

unsigned long long bytes_needed(std::int32_t length) { return multiply_bytes(length); }
void set_up() { init_multiply(); }
void tear_down() { release_multiply(); }

void hold(double* x) { held = x; }

double step() {
  const double err = tarvo_square(held);
  // Comes after balancing and carries nothing, so word 0 may end up to 2 below -base/2 until the
  // next pass.
  held[0] -= 2.0;
  return err;
}

void read(double* out) { std::memcpy(out, held, static_cast<std::size_t>(n) * sizeof(double)); }

void release() { held = nullptr; }

double multiply(double* x, const double* y) { return tarvo_multiply(x, y); }
double multiply_held(const double* y) { return tarvo_multiply(held, y); }

}  // namespace plain
}  // namespace tarvo
