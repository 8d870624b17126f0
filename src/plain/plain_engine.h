// The plain engine's side of the engine interface (engine/engine.h): the
// residue stays in its own order, and a step is tarvo_square and the
// subtraction of 2. It builds nothing beyond the layout.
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

}  // namespace plain
}  // namespace tarvo
