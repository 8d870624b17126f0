#include "fast/fast_engine.h"

#include "base/cpu.h"
#include "base/runner.h"
#include "fast/held/held.h"
#include "fast/plan.h"
#include "fast/transform/tables.h"
#include "fast/word_tables.h"
#include "layout/transform_tables.h"

namespace tarvo {
namespace fast {

length_plan plan;

namespace {

held_residue held = {};

length_plan plan_for(std::int32_t length) {
  length_plan p;
  p.transform_in_lanes = length >= smallest_fast_length;
  p.held_in_transform_order = length >= held_length;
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

void set_up() {
  plan = plan_for(n);
  if (plan.transform_in_lanes) build_fast_tables();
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
