// Micro-benchmarks of the transform engine, the squaring step (on words in
// their own order, and as the command holds them) and the multiplication,
// n = 2^10 to 2^22, each on the engine tarvo picks (engine:0), on the plain
// engine forced (engine:1) and on the fast engine's AVX2 path forced
// (engine:2). The transforms and squareg would grow their array without
// bound if run on it again and again, so each iteration starts from a fresh
// copy and only the routine itself is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "fast/square_step.h"
#include "fast/transform/transform.h"
#include "plain/residue.h"
#include "plain/transform.h"

namespace {

using tarvo_bench::lengths_and_engines;
using tarvo_bench::tables_for;

// A residue as the recurrence leaves it.
std::vector<double> random_balanced_words() { return tarvo_bench::random_balanced_words(12345); }

// The weighted words in bit-reversed order: what squareg and the forward
// transform see inside a step.
std::vector<double> weighted_signal() {
  const std::vector<double> x = random_balanced_words();
  std::vector<double> z(x.size());
  for (std::int32_t i = 0; i < tarvo::n; ++i) {
    const std::int32_t k = tarvo::permute[i];
    z[i] = x[k] * tarvo::two_to_phi[k];
  }
  return z;
}

// Times routine(work) alone, work refreshed from `input` before each call.
template <class Routine>
void time_on_fresh_copies(benchmark::State& state, const std::vector<double>& input, Routine routine) {
  std::vector<double> work(input.size());
  for (auto _ : state) {
    work = input;
    const auto start = std::chrono::steady_clock::now();
    routine(work.data());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
    state.SetIterationTime(took.count());
  }
}

// Each benchmark times the routine of the engine the set-up chose.
using routine = void (*)(double*);

void forward_transform(benchmark::State& state) {
  tables_for tables(state);
  const routine forward = tables.plain() ? tarvo::fft_real_to_hermitian : tarvo::fast_forward;
  time_on_fresh_copies(state, weighted_signal(), forward);
}

void inverse_transform(benchmark::State& state) {
  tables_for tables(state);
  std::vector<double> spectrum = weighted_signal();
  tarvo::fft_real_to_hermitian(spectrum.data());
  const routine inverse = tables.plain() ? tarvo::fftinv_hermitian_to_real : tarvo::fast_inverse;
  time_on_fresh_copies(state, spectrum, inverse);
}

void squareg(benchmark::State& state) {
  tables_for tables(state);
  time_on_fresh_copies(state, weighted_signal(), tables.plain() ? tarvo::squareg : tarvo::fast_squareg);
}

// Times call() again and again; it returns a rounding error, and one of 0.5
// or more ends the benchmark with an error naming `what`.
template <class Call>
void time_rounded_calls(benchmark::State& state, const char* what, Call call) {
  for (auto _ : state) {
    if (!(call() < 0.5)) {
      state.SkipWithError((std::string("a ") + what + " rounded with error 0.5 or more").c_str());
      break;
    }
  }
}

// The whole step stays in range by itself, so it runs on one residue.
void tarvo_square(benchmark::State& state) {
  tables_for tables(state);
  double (*const step)(double*) = tables.plain() ? tarvo::tarvo_square : tarvo::fast_square_step;
  std::vector<double> x = random_balanced_words();
  time_rounded_calls(state, "step", [&] {
    const double err = step(x.data());
    x[0] -= 2.0;
    return err;
  });
}

// The step as the command runs it, on the residue held from step to step in
// the form the engine keeps it in (the transform's order on the fast one).
void held_step(benchmark::State& state) {
  tables_for tables(state);
  std::vector<double> x = random_balanced_words();
  tables.engine().hold(x.data());
  time_rounded_calls(state, "step", [&] { return tables.engine().step(); });
  tables.engine().release();
}

// The multiplication through the engine interface: the held residue times
// another, as a test with an error check runs it every so many steps, and
// two residues in their own order. Against held_step, its cost in steps.
void held_multiply(benchmark::State& state) {
  tables_for tables(state);
  std::vector<double> x = random_balanced_words();
  const std::vector<double> y = tarvo_bench::random_balanced_words(54321);
  tables.engine().hold(x.data());
  time_rounded_calls(state, "product", [&] { return tables.engine().multiply_held(y.data()); });
  tables.engine().release();
}

void multiply(benchmark::State& state) {
  tables_for tables(state);
  std::vector<double> x = random_balanced_words();
  const std::vector<double> y = tarvo_bench::random_balanced_words(54321);
  time_rounded_calls(state, "product",
                     [&] { return tables.engine().multiply(x.data(), y.data()); });
}

}  // namespace

BENCHMARK(forward_transform)->Apply(lengths_and_engines)->UseManualTime();
BENCHMARK(inverse_transform)->Apply(lengths_and_engines)->UseManualTime();
BENCHMARK(squareg)->Apply(lengths_and_engines)->UseManualTime();
BENCHMARK(tarvo_square)->Apply(lengths_and_engines);
BENCHMARK(held_step)->Apply(lengths_and_engines);
BENCHMARK(held_multiply)->Apply(lengths_and_engines);
BENCHMARK(multiply)->Apply(lengths_and_engines);

BENCHMARK_MAIN();
