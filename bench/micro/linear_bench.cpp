// Micro-benchmark of the linear passes of one squaring step alone: rounding
// and carrying, balancing and the range check, on the engine tarvo picks
// (engine:0, fast_linear_passes), the plain routines (engine:1) and the fast
// ones on the AVX2 path (engine:2), n = 2^10 to 2^23. The input is what a real step hands them: the transform part of a
// step run once on random balanced words, its unrounded outputs kept. Each
// iteration works on a fresh copy and only the passes are timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_setup.h"
#include "fast/linear/linear.h"
#include "plain/residue.h"

namespace {

// The gathered, unweighted convolution outputs of a random balanced residue.
std::vector<double> convolution_outputs() {
  std::vector<double> x = tarvo_bench::random_balanced_words(54321);
  tarvo::weighted_self_convolution(x.data());
  return x;
}

double plain_linear_passes(double* x) {
  const double err = tarvo::addsignal(x);
  tarvo::patch(x);
  tarvo::check_balanced(x);
  return err;
}

void linear_passes(benchmark::State& state) {
  // Set up for the fast engine in every case, as its passes need its
  // tables; all engines give the same outputs.
  using tarvo_bench::engine_choice;
  const engine_choice choice = static_cast<engine_choice>(state.range(1));
  const tarvo_bench::tables_for tables(
      static_cast<std::int32_t>(state.range(0)),
      choice == engine_choice::plain ? engine_choice::picked : choice);
  if (tables.plain()) {
    state.SkipWithError("the fast engine does not run on this processor");
    return;
  }
  const std::vector<double> input = convolution_outputs();
  double (*const passes)(double*) =
      choice == engine_choice::plain ? plain_linear_passes : tarvo::fast_linear_passes;
  std::vector<double> work(input.size());
  for (auto _ : state) {
    work = input;
    const auto start = std::chrono::steady_clock::now();
    const double err = passes(work.data());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(err);
    benchmark::ClobberMemory();
    state.SetIterationTime(took.count());
  }
}

}  // namespace

BENCHMARK(linear_passes)->Apply(tarvo_bench::lengths_and_engines)->UseManualTime();
