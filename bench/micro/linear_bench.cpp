// Micro-benchmark of the linear passes of one squaring step alone: rounding
// and carrying, balancing and the range check, on the engine tarvo picks
// (engine:0, fast_linear_passes), the plain routines (engine:1) and the fast
// ones on the AVX2 path (engine:2), n = 2^10 to 2^23. The input is what a real step hands them: the transform part of a
// step run once on random balanced words, its unrounded outputs kept. Each
// iteration works on a fresh copy and only the passes are timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "base/memory.h"
#include "bench_setup.h"
#include "fast/held/held.h"
#include "fast/linear/linear.h"
#include "fast/plan.h"
#include "fast/transform/transform.h"
#include "plain/residue.h"

namespace {

// The gathered, unweighted convolution outputs of a random balanced residue.
std::vector<double> convolution_outputs() {
  std::vector<double> x = tarvo_bench::random_balanced_words(54321);
  tarvo::weighted_self_convolution(x.data());
  return x;
}

// The calling thread's processor time: on one core shared with other work,
// the time the passes ran, without the spells another program took.
double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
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

// The same passes as a step runs them on the residue held in the
// transform's order (scrambled_linear_passes), from 2^14 words on, where the
// fast engine holds it so: within real steps of the recurrence, the
// transform part of each untimed, so that the words come to the passes as
// a step leaves them in the caches. On the threads the engine picks
// (taskset sets them). `thread_us` is the calling thread's processor time
// in the passes, the figure to compare on one shared core. The plain engine
// has no such pass: engine:1 is skipped.
void held_linear_passes(benchmark::State& state) {
  using tarvo_bench::engine_choice;
  const engine_choice choice = static_cast<engine_choice>(state.range(1));
  if (choice == engine_choice::plain) {
    state.SkipWithError("the plain engine holds no residue in the transform's order");
    return;
  }
  const tarvo_bench::tables_for tables(static_cast<std::int32_t>(state.range(0)), choice);
  if (tables.plain() || !tarvo::fast::plan.held_in_transform_order) {
    state.SkipWithError("the fast engine does not hold the residue in the transform's order here");
    return;
  }
  const std::vector<double> x = tarvo_bench::random_balanced_words(54321);
  const std::unique_ptr<double, void (*)(void*)> words(tarvo::allocate_array<double>(tarvo::n),
                                                       std::free);
  const std::unique_ptr<double, void (*)(void*)> room(
      tarvo::allocate_array<double>(tarvo::scrambled_pass_room_length(tarvo::n)), std::free);
  tarvo::fast_permute(x.data(), words.get());
  double thread_seconds = 0.0;
  for (auto _ : state) {
    tarvo::fast_weighted_square_scrambled(words.get());
    double err = 0.0;
    const double thread_start = thread_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const bool taken = tarvo::scrambled_linear_passes(words.get(), room.get(), &err);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    thread_seconds += thread_cpu_seconds() - thread_start;
    if (!taken || !(err < 0.5)) {
      state.SkipWithError("the held pass declined the step, or its error reached 0.5");
      break;
    }
    words.get()[0] -= 2.0;
    benchmark::DoNotOptimize(err);
    state.SetIterationTime(took.count());
  }
  state.counters["thread_us"] =
      benchmark::Counter(thread_seconds * 1e6 / static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(linear_passes)->Apply(tarvo_bench::lengths_and_engines)->UseManualTime();
BENCHMARK(held_linear_passes)->Apply(tarvo_bench::lengths_and_engines)->UseManualTime();
