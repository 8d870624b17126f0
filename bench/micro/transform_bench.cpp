// Micro-benchmarks of the transform engine and the squaring step, n = 2^10
// to 2^22, each on the engine tarvo picks (plain:0) and on the plain engine
// forced (plain:1). The transforms and squareg would grow their array without bound
// if run on it again and again, so each iteration starts from a fresh copy
// and only the routine itself is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "driver/sizing.h"
#include "residue/residue.h"
#include "transform/engine.h"
#include "transform/fast_engine.h"
#include "transform/transform.h"

namespace {

// The tables for the benchmark's length n on the engine it names, set up for
// the largest exponent n serves, and torn down when the benchmark ends.
class tables_for {
 public:
  explicit tables_for(const benchmark::State& state) {
    const auto length = static_cast<std::int32_t>(state.range(0));
    tarvo::force_plain_engine(state.range(1) != 0);
    tarvo::n = length;
    tarvo::nm = length - 1;
    tarvo::init_fft();
    tarvo::init_tarvo(static_cast<std::int32_t>(tarvo::largest_exponent_for(length)));
  }
  ~tables_for() {
    tarvo::release_fft();
    tarvo::release_tarvo();
    tarvo::force_plain_engine(false);
  }
  tables_for(const tables_for&) = delete;
  tables_for& operator=(const tables_for&) = delete;
};

// Balanced words drawn uniformly from each word's range: a residue as the
// recurrence leaves it.
std::vector<double> random_balanced_words() {
  std::mt19937_64 generator(12345);
  std::vector<double> x(static_cast<std::size_t>(tarvo::n));
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    const auto half = static_cast<std::int64_t>(tarvo::word_base(j, r) * 0.5);
    x[j] = static_cast<double>(std::uniform_int_distribution<std::int64_t>(-half, half - 1)(generator));
    r = (r + tarvo::b) & tarvo::nm;
  }
  return x;
}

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

// The fast entry points run the plain routines themselves when the plain
// engine is forced, so each benchmark times the engine it names.
void forward_transform(benchmark::State& state) {
  tables_for tables(state);
  time_on_fresh_copies(state, weighted_signal(), tarvo::fast_forward);
}

void inverse_transform(benchmark::State& state) {
  tables_for tables(state);
  std::vector<double> spectrum = weighted_signal();
  tarvo::fft_real_to_hermitian(spectrum.data());
  time_on_fresh_copies(state, spectrum, tarvo::fast_inverse);
}

void squareg(benchmark::State& state) {
  tables_for tables(state);
  time_on_fresh_copies(state, weighted_signal(), tarvo::fast_squareg);
}

// The whole step stays in range by itself, so it runs on one residue.
void tarvo_square(benchmark::State& state) {
  tables_for tables(state);
  std::vector<double> x = random_balanced_words();
  for (auto _ : state) {
    const double err = tarvo::tarvo_square(x.data());
    if (!(err < 0.5)) {
      state.SkipWithError("a step rounded with error 0.5 or more");
      break;
    }
    x[0] -= 2.0;
  }
}

// n from 2^10 to 2^22, each on both engines.
void lengths_and_engines(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "plain"});
  for (std::int64_t length = std::int64_t{1} << 10; length <= std::int64_t{1} << 22; length *= 2) {
    b->Args({length, 0});
    b->Args({length, 1});
  }
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(forward_transform)->Apply(lengths_and_engines)->UseManualTime();
BENCHMARK(inverse_transform)->Apply(lengths_and_engines)->UseManualTime();
BENCHMARK(squareg)->Apply(lengths_and_engines)->UseManualTime();
BENCHMARK(tarvo_square)->Apply(lengths_and_engines);

BENCHMARK_MAIN();
