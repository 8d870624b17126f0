#include "fast/fast_engine.h"

#include "base/checks.h"
#include "base/cpu.h"
#include "base/runner.h"
#include "fast/held/held.h"
#include "fast/held/scrambled.h"
#include "fast/multiply_step.h"
#include "fast/plan.h"
#include "fast/transform/path.h"
#include "fast/transform/tables.h"
#include "fast/word_tables.h"
#include "layout/transform_tables.h"
#include "plain/residue.h"

namespace tarvo {
namespace fast {

length_plan plan;

namespace {

held_residue held = {};

bool path_forced = false;
vector_path forced_path = vector_path::avx2;

vector_path path_for(std::int32_t length) {
  if (path_forced) return forced_path;
  return cpu_has_avx512() && length >= wide_length ? vector_path::avx512 : vector_path::avx2;
}

forced_schedule forced = {};
std::int32_t asked_threads = 0;

// A thread pays for itself from about words_per_thread words on: every pass
// moves the words between the cores' caches, and below that the moves cost
// more than the share of work they spread (at 2^16 words, 8 threads were
// faster than 15 on this machine kind; at 2^20, 15 the fastest).
constexpr std::int32_t words_per_thread = 8192;

// As many as were asked for, where the passes run in parts at all.
std::int32_t threads_for(std::int32_t length) {
  if (length < parts_length) return 1;
  if (asked_threads > 0) return asked_threads;
  if (length < parallel_length) return 1;
  const std::int32_t cores = usable_cores(), paying = length / words_per_thread;
  return cores < paying ? cores : paying;
}

// The blocks of the block passes: blocks of a sixteenth of the words (and
// of half that) share well among up to 16 threads, the longest first; at
// most cached_block_length, so that each runs in its core's caches.
std::int32_t block_length_for(std::int32_t length) {
  std::int32_t block = length / 16;
  if (block < 4096) block = 4096;
  if (block > cached_block_length) block = cached_block_length;
  return block;
}

// Columns with runs of 64 residues (eight cache lines) where there are 32
// columns or more to share: the rows of a column lie a power of two apart,
// and a longer run of a row comes in faster and shares fewer of its lines
// with its neighbours.
std::int32_t column_width_for(std::int32_t block) { return block >= 8192 ? 64 : 32; }

length_plan plan_for(std::int32_t length) {
  length_plan p;
  p.transform_in_lanes = length >= smallest_fast_length;
  p.held_in_transform_order = length >= held_length;
  p.path = path_for(length);
  p.transform = p.path == vector_path::avx512 ? &avx512_transform : &avx2_transform;
  p.rows = p.path == vector_path::avx512 ? &fast_scrambled::avx512_rows : &fast_scrambled::avx2_rows;
  p.threads = forced.threads > 0 ? forced.threads : threads_for(length);
  // On one thread the blocks' own order runs faster.
  p.transform_in_parts = length >= parts_length && p.threads > 1;
  if (p.transform_in_parts) {
    // The columns run the top stage at least, and hold a run of residues on
    // each side of q/2 at least.
    p.block_length = forced.block_length > 0 ? forced.block_length : block_length_for(length);
    if (p.block_length > length / 2) p.block_length = length / 2;
    p.column_width = forced.column_width > 0 ? forced.column_width : column_width_for(p.block_length);
    if (p.column_width > p.block_length / 4) p.column_width = p.block_length / 4;
  }
  return p;
}

}  // namespace

unsigned long long bytes_needed(std::int32_t length) {
  const length_plan p = plan_for(length);
  return (p.transform_in_lanes ? fast_table_bytes(length, p) : 0) +
         word_table_bytes(length, p.held_in_transform_order) + held_residue_bytes(length) +
         (p.transform_in_lanes ? 0 : multiply_bytes(length));
}

bool path_runs(vector_path path) {
  return path == vector_path::avx2 ? cpu_has_avx2_bmi2() : cpu_has_avx512();
}

void force_vector_path(vector_path path) {
  TARVO_ASSERT(path_runs(path), "path_runs(path)");
  path_forced = true;
  forced_path = path;
}

void force_default_path() { path_forced = false; }

void force_schedule(const forced_schedule& schedule) { forced = schedule; }

void ask_for_threads(std::int32_t threads) { asked_threads = threads; }

const char* path_name(vector_path path) { return path == vector_path::avx2 ? "avx2" : "avx512"; }

void set_up() {
  plan = plan_for(n);
  if (plan.transform_in_lanes) build_fast_tables();
  build_word_tables(plan.held_in_transform_order);
  // Shorter transforms multiply in the plain engine's work array.
  if (!plan.transform_in_lanes) init_multiply();
  set_thread_count(plan.threads);
}

void tear_down() {
  if (plan.transform_in_lanes) release_fast_tables();
  release_word_tables();
  if (!plan.transform_in_lanes) release_multiply();
  plan = length_plan{};
}

void hold(double* x) { held = hold_residue(x); }
double step() { return recurrence_step(held); }
double square_and_subtract(word_term taken) { return recurrence_step(held, taken); }
void read(double* out) { read_held(held, out); }
void release() { release_held(held); }

double multiply(double* x, const double* y) { return fast_multiply_step(x, y); }
double multiply_held(const double* y) { return multiply_held_residue(held, y); }

}  // namespace fast
}  // namespace tarvo
