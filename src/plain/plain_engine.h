// The plain engine's side of the engine interface (engine/engine.h): the
// residue stays in its own order, a step is tarvo_square and the
// subtraction of 2, a multiplication tarvo_multiply. Beyond the layout it
// builds the multiplication's work array alone.
#pragma once

#include <cstdint>

namespace tarvo {
namespace plain {

unsigned long long bytes_needed(std::int32_t length);
void set_up();
void tear_down();

void hold(double* x);
double step();
void read(double* out);
void release();

double multiply(double* x, const double* y);
double multiply_held(const double* y);

}  // namespace plain
}  // namespace tarvo
