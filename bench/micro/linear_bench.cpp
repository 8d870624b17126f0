// Micro-benchmark of the linear passes of one squaring step alone: rounding
// and carrying, balancing and the range check, on the engine tarvo picks
// (plain:0, fast_linear_passes) and the plain routines (plain:1), n = 2^10 to
// 2^22. The input is what a real step hands them: the transform part of a
// step run once on random balanced words, its unrounded outputs kept. Each
// iteration works on a fresh copy and only the passes are timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "driver/sizing.h"
#include "residue/fast_residue.h"
#include "residue/residue.h"
#include "transform/engine.h"
#include "transform/fast_engine.h"
#include "transform/transform.h"

namespace {

// The tables for length n and the largest exponent it serves, torn down at
// the end. The fast transform makes the outputs in either case: both engines
// give the same bits.
class linear_tables {
 public:
  explicit linear_tables(std::int32_t length) {
    tarvo::force_plain_engine(false);
    tarvo::n = length;
    tarvo::nm = length - 1;
    tarvo::init_fft();
    tarvo::init_tarvo(static_cast<std::int32_t>(tarvo::largest_exponent_for(length)));
  }
  ~linear_tables() {
    tarvo::release_fft();
    tarvo::release_tarvo();
  }
  linear_tables(const linear_tables&) = delete;
  linear_tables& operator=(const linear_tables&) = delete;
};

// The gathered, unweighted convolution outputs of a random balanced residue.
std::vector<double> convolution_outputs() {
  std::mt19937_64 generator(54321);
  std::vector<double> x(static_cast<std::size_t>(tarvo::n));
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    const auto half = static_cast<std::int64_t>(tarvo::word_base(j, r) * 0.5);
    std::uniform_int_distribution<std::int64_t> digit(-half, half - 1);
    x[j] = static_cast<double>(digit(generator));
    r = (r + tarvo::b) & tarvo::nm;
  }
  tarvo::fast_weighted_self_convolution(x.data(), tarvo::two_to_phi, tarvo::two_to_minusphi);
  return x;
}

double plain_linear_passes(double* x) {
  const double err = tarvo::addsignal(x);
  tarvo::patch(x);
  tarvo::check_balanced(x);
  return err;
}

void linear_passes(benchmark::State& state) {
  const linear_tables tables(static_cast<std::int32_t>(state.range(0)));
  const std::vector<double> input = convolution_outputs();
  double (*const passes)(double*) =
      state.range(1) != 0 ? plain_linear_passes : tarvo::fast_linear_passes;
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

void lengths_and_passes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "plain"});
  for (std::int64_t length = std::int64_t{1} << 10; length <= std::int64_t{1} << 22; length *= 2) {
    b->Args({length, 0});
    b->Args({length, 1});
  }
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(linear_passes)->Apply(lengths_and_passes)->UseManualTime();
