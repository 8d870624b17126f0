// The fast engine's side of the engine interface (engine/engine.h). It runs
// on x86-64 processors with AVX2 and BMI2 only; DESIGN.md beside this file
// says how it keeps the plain engine's bits.
#pragma once

#include <cstdint>

#include "fast/plan.h"

namespace tarvo {
namespace fast {

// What set_up and hold allocate for a transform of `length` words.
unsigned long long bytes_needed(std::int32_t length);

// The threads asked for (0: the set-up's own choice); before set_up.
void ask_for_threads(std::int32_t threads);

// The threads the steps take at `length` where none are asked for.
std::int32_t unasked_threads(std::int32_t length);

// The set-up check (DESIGN.md, "Vector paths"), before the layout of a run
// of `length` words: one step of a small case (check_length words, or
// `length` where that is fewer) on the path the run would take, and on the
// plain engine, from the same words. Where the bits differ it says so on
// the error stream and checks the next path down (avx512, avx2); the run
// takes the first that agrees. False where none does: the run is to take
// the plain engine.
bool check_path(std::int32_t length);

// Tests only: called with the words the fast engine gave in a step of the
// set-up check on `path`, before they are compared, so that a test can make
// them differ. Null in the command.
extern void (*path_check_seam)(vector_path path, double* words);

// After the layout: the plan for this length, its tables and threads.
void set_up();
void tear_down();

// The vector paths (plan.h): whether this processor runs one, and its name
// ("avx2", "avx512"). Tests and benchmarks may ask for one it runs, before
// set_up_run; force_default_path undoes that.
bool path_runs(vector_path path);
const char* path_name(vector_path path);
void force_vector_path(vector_path path);
void force_default_path();

void hold(double* x);
double step();
void read(double* out);
void release();

double multiply(double* x, const double* y);
double multiply_held(const double* y);

}  // namespace fast
}  // namespace tarvo
