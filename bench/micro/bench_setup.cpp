/*
 * Puts process-wide engine state in place for one benchmark run and undoes it afterwards. The
 * constructor applies the engine overrides, then builds the tables; the destructor reverses both,
 * so two such objects must not overlap in time.
 */
#include "bench_setup.h"

#include <algorithm>

#include "fast/fast_engine.h"
#include "layout/sizing.h"

namespace tarvo_bench {

namespace {

const tarvo::engine& set_up(std::int32_t length, engine_choice choice) {
  tarvo::force_plain_engine(choice == engine_choice::plain);
  if (choice == engine_choice::fast_avx2 && tarvo::fast::path_runs(tarvo::fast::vector_path::avx2)) {
    tarvo::fast::force_vector_path(tarvo::fast::vector_path::avx2);
  }
  // Comes after the overrides, which have to be in force when the engine is chosen.
  return tarvo::set_up_run(static_cast<std::int32_t>(tarvo::largest_exponent_for(length)));
}

}  // namespace

tables_for::tables_for(std::int32_t length, engine_choice choice)
    : engine_(set_up(length, choice)) {}

// Relies on the argument order that lengths_and_engines registers: length first, engine second.
tables_for::tables_for(const benchmark::State& state)
    : tables_for(static_cast<std::int32_t>(state.range(0)),
                 static_cast<engine_choice>(state.range(1))) {}

tables_for::~tables_for() {
  tarvo::tear_down_run();
  // Clears both overrides, whichever was set, so the next benchmark's choice starts from the
  // defaults.
  tarvo::force_plain_engine(false);
  tarvo::fast::force_default_path();
}


void lengths_and_engines(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "engine"});
  // Both ends are included: 14 lengths times three engines gives 42 runs per benchmark.
  for (std::int64_t length = std::int64_t{1} << 10; length <= std::int64_t{1} << 23; length *= 2) {
    for (const engine_choice e : {engine_choice::picked, engine_choice::plain, engine_choice::fast_avx2}) {
      b->Args({length, static_cast<std::int64_t>(e)});
    }
  }
  b->Unit(benchmark::kMicrosecond);
  // On a shared machine a slow spell only ever adds time: with repetitions,
  // the fastest one is the figure to compare.
  b->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  });
}

}  // namespace tarvo_bench
