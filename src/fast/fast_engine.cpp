#include "fast/fast_engine.h"

#include "base/checks.h"
#include "base/cpu.h"
#include "base/runner.h"
#include "fast/held/held.h"
#include "fast/held/scrambled.h"
#include "fast/plan.h"
#include "fast/transform/path.h"
#include "fast/transform/tables.h"
#include "fast/word_tables.h"
#include "layout/transform_tables.h"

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

length_plan plan_for(std::int32_t length) {
  length_plan p;
  p.transform_in_lanes = length >= smallest_fast_length;
  p.held_in_transform_order = length >= held_length;
  p.path = path_for(length);
  p.transform = p.path == vector_path::avx512 ? &avx512_transform : &avx2_transform;
  p.rows = p.path == vector_path::avx512 ? &fast_scrambled::avx512_rows : &fast_scrambled::avx2_rows;
  return p;
}

std::int32_t threads_for(std::int32_t length) {
  const std::int32_t cores = usable_cores();
  if (length < parallel_length || cores < 2) return 1;
  return cores < most_threads ? 2 : most_threads;
}

}  // namespace

unsigned long long bytes_needed(std::int32_t length) {
  const length_plan p = plan_for(length);
  return (p.transform_in_lanes ? fast_table_bytes(length) : 0) +
         word_table_bytes(length, p.held_in_transform_order) + held_residue_bytes(length);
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

const char* path_name(vector_path path) { return path == vector_path::avx2 ? "avx2" : "avx512"; }

void set_up() {
  plan = plan_for(n);
  if (plan.transform_in_lanes) build_fast_tables(plan.transform->lanes);
  build_word_tables(plan.held_in_transform_order);
  set_parallel_width(threads_for(n));
}

void tear_down() {
  if (plan.transform_in_lanes) release_fast_tables();
  release_word_tables();
  plan = length_plan{};
}

void hold(double* x) { held = hold_residue(x); }
double step() { return recurrence_step(held); }
void read(double* out) { read_held(held, out); }
void release() { release_held(held); }

}  // namespace fast
}  // namespace tarvo
