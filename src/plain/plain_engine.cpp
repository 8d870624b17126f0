/*
 * Squares a residue and subtracts 2 in the caller's own array, kept only as a pointer, so hold
 * must precede step and read.
 */
#include "plain/plain_engine.h"

#include <cstring>

#include "plain/residue.h"

namespace tarvo {
namespace plain {

namespace {
double* held = nullptr;
}

unsigned long long bytes_needed(std::int32_t) { return 0; }
void set_up() {}
void tear_down() {}

void hold(double* x) { held = x; }

double step() {
  const double err = tarvo_square(held);
  // Follows the balancing and its range check, so word 0 may end up to 2 below minus half its
  // base.
  held[0] -= 2.0;
  return err;
}

void read(double* out) { std::memcpy(out, held, static_cast<std::size_t>(n) * sizeof(double)); }

void release() { held = nullptr; }

}  // namespace plain
}  // namespace tarvo
