// The one interface through which a run drives the squaring steps, and the
// set-up that chooses the engine once: the fast engine where the processor
// has what it needs, else the plain one. Every engine gives the same bits.
#pragma once

#include <cstdint>

namespace tarvo {

enum class engine_kind { plain, fast };

// The steps of the recurrence on a residue that one engine holds.
struct engine {
  engine_kind kind;
  const char* name;  // "plain" or "fast"
  // What set_up and hold allocate beyond the layout, for `length` words.
  unsigned long long (*bytes_needed)(std::int32_t length);
  // After the layout (set_up_run calls them): the engine's own tables.
  void (*set_up)();
  void (*tear_down)();
  // Takes the residue at x (n words, in their own order); x stays the
  // engine's until release.
  void (*hold)(double* x);
  // s <- s^2 - 2 on the held residue; returns the squaring's rounding error.
  double (*step)();
  // The held residue in its own order into out (n words); the hold goes on.
  void (*read)(double* out);
  // The residue back into x, in its own order.
  void (*release)();
  // x <- x y mod 2^q - 1 on n words each, in their own order, neither of
  // them the held residue's array; y may be x and is left as it was. Both
  // hold integers, balanced (or as the residue stands between steps: word 0
  // may be 2 less). x ends balanced and checked as after a step (a word out
  // of range ends the run). Returns the product's rounding error, for the
  // caller to check as a step's.
  double (*multiply)(double* x, const double* y);
  // The same with the held residue as x, the hold going on: s <- s y.
  double (*multiply_held)(const double* y);
};

// Tests and benchmarks may ask for the plain engine; before set_up_run.
void force_plain_engine(bool on);

// The threads the caller asks the steps to run on, the calling one
// included (0: the engine's own choice, the cores the process may use); any
// count from 1 up, above the cores too. Before set_up_run. The plain engine
// runs on one.
void ask_for_threads(std::int32_t threads);

// The threads the chosen engine's steps take at `length` where none are
// asked for: 1 on the plain engine.
std::int32_t unasked_threads(std::int32_t length);

// Everything the steps of q need, in order: the transform length, the
// layout's tables, then the chosen engine's. Before anything is allocated it
// says what the whole run needs, for the out-of-memory message: the tables,
// and `residue_arrays` arrays of n words that the caller allocates (the
// residue, and any copies of it the caller keeps).
const engine& set_up_run(std::int32_t q, int residue_arrays = 1);
void tear_down_run();

// The bytes set_up_run(q, residue_arrays) says the run needs, on the
// engine it would choose now.
unsigned long long run_bytes(std::int32_t q, int residue_arrays = 1);

// The ways a run can take its steps: the plain engine, or the fast one on a
// vector path. Every one gives the same bits.
enum class run_path { plain, avx2, avx512 };
constexpr run_path every_run_path[] = {run_path::plain, run_path::avx2, run_path::avx512};

// Whether this build and processor run `path`, and its name ("plain",
// "avx2", "avx512").
bool path_runs_here(run_path path);
const char* run_path_name(run_path path);

// For what checks every path (the self-test, the tests, the benchmarks): the
// runs set up from now on take `path`, one this processor runs, until
// force_chosen_path. The set-up check may still take a path down.
void force_run_path(run_path path);
void force_chosen_path();

// After set_up_run: the path the run takes, and the threads its steps run
// on.
run_path running_path();
std::int32_t running_threads();

}  // namespace tarvo
