// The fast engine's side of the engine interface (engine/engine.h). It runs
// on x86-64 processors with AVX2 and BMI2 only; DESIGN.md beside this file
// says how it keeps the plain engine's bits.
#pragma once

#include <cstdint>

namespace tarvo {
namespace fast {

// What set_up and hold allocate for a transform of `length` words.
unsigned long long bytes_needed(std::int32_t length);

// After the layout: the plan for this length, its tables and threads.
void set_up();
void tear_down();

void hold(double* x);
double step();
void read(double* out);
void release();

}  // namespace fast
}  // namespace tarvo
