#include "fast/fast_engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/checks.h"
#include "base/cpu.h"
#include "base/memory.h"
#include "base/runner.h"
#include "fast/held/held.h"
#include "fast/held/scrambled.h"
#include "fast/multiply_step.h"
#include "fast/plan.h"
#include "fast/transform/path.h"
#include "fast/transform/tables.h"
#include "fast/word_tables.h"
#include "layout/sample_words.h"
#include "layout/setup.h"
#include "layout/sizing.h"
#include "layout/transform_tables.h"
#include "plain/plain_engine.h"
#include "plain/residue.h"

namespace tarvo {
namespace fast {

length_plan plan;

namespace {

held_residue held = {};

bool path_forced = false;
vector_path forced_path = vector_path::avx2;

// The path the set-up check left for the run (check_path), until tear_down.
bool path_checked = false;
vector_path checked_path = vector_path::avx2;

vector_path path_for(std::int32_t length) {
  if (path_checked) return checked_path;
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
  return unasked_threads(length);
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

// Whether the calling thread alone takes the passes rather than the
// blocks' depth-first order: in a run on one thread where they run faster
// (plan.h); a run on more threads, cut for them, keeps the depth-first
// order for when its helpers are held back.
bool passes_on_one_thread_at(std::int32_t length, std::int32_t threads) {
  switch (forced.order) {
    case one_thread_order::depth_first: return false;
    case one_thread_order::passes: return true;
    case one_thread_order::picked: break;
  }
  return threads == 1 && length >= one_thread_passes_length;
}

length_plan plan_for(std::int32_t length, vector_path path) {
  length_plan p;
  p.transform_in_lanes = length >= smallest_fast_length;
  p.held_in_transform_order = length >= held_length;
  p.path = path;
  p.transform = p.path == vector_path::avx512 ? &avx512_transform : &avx2_transform;
  p.rows = p.path == vector_path::avx512 ? &fast_scrambled::avx512_rows : &fast_scrambled::avx2_rows;
  p.threads = forced.threads > 0 ? forced.threads : threads_for(length);
  p.transform_in_parts = length >= parts_length && p.threads > 1;
  p.passes_on_one_thread = length >= parts_length && passes_on_one_thread_at(length, p.threads);
  if (p.transform_in_passes()) {
    // The columns run the top stage at least, and hold a run of residues on
    // each side of q/2 at least.
    const bool one = p.threads == 1;
    p.block_length = forced.block_length > 0 ? forced.block_length
                     : one                   ? one_thread_block_length
                                             : block_length_for(length);
    if (p.block_length > length / 2) p.block_length = length / 2;
    p.column_width = forced.column_width > 0 ? forced.column_width
                     : one                   ? one_thread_column_width
                                             : column_width_for(p.block_length);
    if (p.column_width > p.block_length / 4) p.column_width = p.block_length / 4;
  }
  return p;
}

length_plan plan_for(std::int32_t length) { return plan_for(length, path_for(length)); }

void set_up_plan(const length_plan& p) {
  plan = p;
  if (plan.transform_in_lanes) build_fast_tables();
  build_word_tables(plan.held_in_transform_order);
  // Shorter transforms multiply in the plain engine's work array.
  if (!plan.transform_in_lanes) init_multiply();
  set_thread_count(plan.threads);
}

// Any fixed words do; these are the check's.
constexpr std::uint64_t check_seed = 0x5EED;

// One step of the check's case on `path` (one thread) and on the plain
// engine, from the same words: whether the words and the errors have the
// same bits.
bool gives_plain_step(vector_path path, std::int32_t length) {
  set_up_layout(static_cast<std::int32_t>(largest_exponent_for(length)));
  const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(double);
  double* plain_words = allocate_array<double>(n);
  double* fast_words = allocate_array<double>(n);
  fill_sample_words(plain_words, check_seed);
  std::memcpy(fast_words, plain_words, bytes);

  plain::hold(plain_words);
  const double plain_error = plain::step();
  plain::release();

  length_plan p = plan_for(length, path);
  p.threads = 1;
  p.transform_in_parts = false;
  p.passes_on_one_thread = false;
  set_up_plan(p);
  hold(fast_words);
  const double fast_error = step();
  release();
  tear_down();
  if (path_check_seam) path_check_seam(path, fast_words);

  const bool same = std::memcmp(plain_words, fast_words, bytes) == 0 &&
                    std::memcmp(&plain_error, &fast_error, sizeof(double)) == 0;
  std::free(plain_words);
  std::free(fast_words);
  release_layout();
  return same;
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

std::int32_t unasked_threads(std::int32_t length) {
  if (length < parallel_length) return 1;
  const std::int32_t cores = usable_cores(), paying = length / words_per_thread;
  return cores < paying ? cores : paying;
}

const char* path_name(vector_path path) { return path == vector_path::avx2 ? "avx2" : "avx512"; }

void (*path_check_seam)(vector_path path, double* words) = nullptr;

bool check_path(std::int32_t length) {
  path_checked = false;
  const std::int32_t check = length < check_length ? length : check_length;
  for (vector_path path = path_for(length);; path = vector_path::avx2) {
    const bool same = gives_plain_step(path, check);
    path_checked = same;
    checked_path = path;
    if (same) return true;
    const bool last = path == vector_path::avx2;
    std::fprintf(stderr,
                 "tarvo: the %s path gave other bits than the plain engine in a step of the "
                 "set-up check (%d words); running on %s\n",
                 path_name(path), check, last ? "the plain engine" : "the avx2 path");
    if (last) return false;
  }
}

void set_up() { set_up_plan(plan_for(n)); }

void tear_down() {
  if (plan.transform_in_lanes) release_fast_tables();
  release_word_tables();
  if (!plan.transform_in_lanes) release_multiply();
  plan = length_plan{};
  path_checked = false;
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
