// step_time: the time of one step of the recurrence as the command runs it,
// at a transform length, on a number of threads: the median of batches of
// steps after a warm-up. The scaling, busy-core and runs-at-once tables
// (bench/run_scaling.sh) run it in processes of their own, each on the cores
// its affinity gives it.
//
//   step_time LOG2N [--threads K] [--seconds S] [--block T] [--width W]
//             [--order depth-first|passes] [--path avx2|avx512]
//             [--vs-fftw | --vs-depth-first]
//
// prints "n threads microseconds_per_step steps_per_second
// cpu_microseconds_per_step". --threads 0 (the default) takes what the engine
// picks for the cores it may use; --block and --width force the cut of the
// passes (0: the engine's, on one thread its one-thread cut), --order the
// transform's order on the calling thread alone, --path the vector path
// (each else the engine's pick). With
// --vs-fftw it times, in turns in the same run, FFTW's round trip at the same
// n on as many threads (r2c, point-wise square, c2r; FFTW_MEASURE; the square
// shared among the threads too) and prints "n threads tarvo_microseconds
// fftw_microseconds tarvo/fftw". With --vs-depth-first (one thread, from
// 2^15 words on) it times, in turns in the same run and on the same held
// words, steps in the passes (of --block and --width) and steps in the
// blocks' depth-first order, and prints "n threads passes_microseconds
// depth_first_microseconds passes/depth_first", the last the median of the
// turns' ratios.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(TARVO_BENCH_FFTW)
#include <fftw3.h>
#endif

#include "balanced_random.h"
#include "base/runner.h"
#include "engine/engine.h"
#include "fast/fast_engine.h"
#include "fast/plan.h"
#include "layout/sizing.h"
#include "layout/transform_tables.h"
#include "layout/words.h"
#include "timing.h"

namespace {

using tarvo_bench::median_of;
using tarvo_bench::seconds;
using tarvo_bench::seconds_of;

// The processor time of the whole process so far, every thread's.
double cpu_seconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}


int usage() {
  std::fprintf(stderr,
               "usage: step_time LOG2N [--threads K] [--seconds S] [--block T] [--width W]\n"
               "                 [--order depth-first|passes] [--path avx2|avx512]\n"
               "                 [--vs-fftw | --vs-depth-first]\n");
  return 2;
}


// Batches of a and of b in turns (which goes first turning from round to
// round) for `budget` seconds and at least 7 rounds, batches of at least
// 10 ms: the median time of a call of each, and the median of the rounds'
// ratios a / b.
struct turns {
  double a, b, ratio;
};

template <class A, class B>
turns time_in_turns(double budget, A a, B b) {
  std::int64_t batch = 1;
  while (seconds_of([&] { for (std::int64_t i = 0; i < batch; ++i) a(); }) < 0.01) batch *= 2;
  const auto per_call = [batch](auto f) {
    return seconds_of([&] { for (std::int64_t i = 0; i < batch; ++i) f(); }) / static_cast<double>(batch);
  };
  std::vector<double> as, bs, ratios;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; seconds(std::chrono::steady_clock::now() - start).count() < budget || round < 7;
       ++round) {
    if (round % 2 == 0) {
      as.push_back(per_call(a));
      bs.push_back(per_call(b));
    } else {
      bs.push_back(per_call(b));
      as.push_back(per_call(a));
    }
    ratios.push_back(as.back() / bs.back());
  }
  return {median_of(as), median_of(bs), median_of(ratios)};
}

#if defined(TARVO_BENCH_FFTW)
// The round trip of a program built on FFTW, on `threads` threads.
class fftw_round_trip {
 public:
  fftw_round_trip(std::int32_t n, std::int32_t threads) : n_(n) {
    fftw_init_threads();
    fftw_plan_with_nthreads(threads);
    in_ = fftw_alloc_real(static_cast<std::size_t>(n));
    spectrum_ = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    forward_ = fftw_plan_dft_r2c_1d(n, in_, spectrum_, FFTW_MEASURE);
    inverse_ = fftw_plan_dft_c2r_1d(n, spectrum_, in_, FFTW_MEASURE);
    for (std::int32_t i = 0; i < n; ++i) in_[i] = static_cast<double>(i % 1000) - 500.0;
  }
  ~fftw_round_trip() {
    fftw_destroy_plan(forward_);
    fftw_destroy_plan(inverse_);
    fftw_free(in_);
    fftw_free(spectrum_);
  }
  void run() {
    fftw_execute(forward_);
    const std::int32_t half = n_ / 2 + 1, parts = 4 * tarvo::thread_count();
    tarvo::run_each(parts, [&](std::int32_t p) {
      for (std::int32_t k = p * half / parts; k < (p + 1) * half / parts; ++k) {
        const double re = spectrum_[k][0], im = spectrum_[k][1];
        spectrum_[k][0] = re * re - im * im;
        spectrum_[k][1] = 2.0 * re * im;
      }
    });
    fftw_execute(inverse_);
  }

 private:
  std::int32_t n_;
  double* in_;
  fftw_complex* spectrum_;
  fftw_plan forward_, inverse_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const int log2n = std::atoi(argv[1]);
  if (log2n < 10 || log2n > 25) return usage();
  int threads = 0, block = 0, width = 0;
  bool vs_fftw = false, vs_depth_first = false;
  double budget = 2.0;
  tarvo::fast::one_thread_order order = tarvo::fast::one_thread_order::picked;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--vs-fftw") == 0) {
      vs_fftw = true;
    } else if (std::strcmp(argv[i], "--vs-depth-first") == 0) {
      vs_depth_first = true;
    } else if (std::strcmp(argv[i], "--block") == 0 && i + 1 < argc) {
      block = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) {
      width = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--order") == 0 && i + 1 < argc) {
      const char* name = argv[++i];
      if (std::strcmp(name, "depth-first") == 0) {
        order = tarvo::fast::one_thread_order::depth_first;
      } else if (std::strcmp(name, "passes") == 0) {
        order = tarvo::fast::one_thread_order::passes;
      } else {
        return usage();
      }
    } else if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
      const char* name = argv[++i];
      const tarvo::fast::vector_path path = std::strcmp(name, "avx512") == 0
                                                ? tarvo::fast::vector_path::avx512
                                                : tarvo::fast::vector_path::avx2;
      if (std::strcmp(name, tarvo::fast::path_name(path)) != 0 || !tarvo::fast::path_runs(path)) {
        return usage();
      }
      tarvo::fast::force_vector_path(path);
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      budget = std::atof(argv[++i]);
    } else {
      return usage();
    }
  }
  if (vs_depth_first) {
    if (vs_fftw || log2n < 15 || threads > 1) return usage();
    threads = 1;
    order = tarvo::fast::one_thread_order::passes;
  }
  tarvo::fast::forced_schedule schedule;
  schedule.threads = threads;
  schedule.block_length = block;
  schedule.column_width = width;
  schedule.order = order;
  tarvo::fast::force_schedule(schedule);
  const std::int32_t q = static_cast<std::int32_t>(tarvo::largest_exponent_for(std::int32_t{1} << log2n));
  const tarvo::engine& e = tarvo::set_up_run(q);
  std::vector<double> x = tarvo_bench::random_balanced_words(12345);
  e.hold(x.data());

  if (vs_fftw) {
#if defined(TARVO_BENCH_FFTW)
    fftw_round_trip fftw(tarvo::n, tarvo::thread_count());
    const turns t = time_in_turns(budget, [&] { e.step(); }, [&] { fftw.run(); });
    std::printf("%d %d %.2f %.2f %.3f\n", tarvo::n, tarvo::thread_count(), t.a * 1e6, t.b * 1e6, t.a / t.b);
    e.release();
    tarvo::tear_down_run();
    return 0;
#else
    std::fprintf(stderr, "step_time: built without FFTW\n");
    return 2;
#endif
  }

  if (vs_depth_first) {
    // Both orders give the same bits, and the passes' tables stay: only the
    // order the next transforms take changes.
    const auto in_order = [&](bool passes) {
      return [&e, passes] {
        tarvo::fast::plan.passes_on_one_thread = passes;
        e.step();
      };
    };
    const turns t = time_in_turns(budget, in_order(true), in_order(false));
    std::printf("%d %d %.2f %.2f %.3f\n", tarvo::n, tarvo::thread_count(), t.a * 1e6, t.b * 1e6, t.ratio);
    e.release();
    tarvo::tear_down_run();
    return 0;
  }

  // Batches of about 20 ms each, after a warm-up of a fifth of the budget.
  const auto start = std::chrono::steady_clock::now();
  std::int64_t batch = 1;
  while (true) {
    const auto t0 = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < batch; ++i) e.step();
    const double took = seconds(std::chrono::steady_clock::now() - t0).count();
    if (took > 0.02) break;
    batch *= 2;
  }
  while (seconds(std::chrono::steady_clock::now() - start).count() < budget / 5) e.step();
  std::vector<double> per_step;
  const auto timed = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  std::int64_t steps = 0;
  while (seconds(std::chrono::steady_clock::now() - timed).count() < budget * 0.8 || per_step.size() < 5) {
    const auto t0 = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < batch; ++i) e.step();
    per_step.push_back(seconds(std::chrono::steady_clock::now() - t0).count() / static_cast<double>(batch));
    steps += batch;
  }
  const double whole = seconds(std::chrono::steady_clock::now() - timed).count();
  const double cpu = cpu_seconds() - cpu_start;
  std::sort(per_step.begin(), per_step.end());
  const double median = per_step[per_step.size() / 2];
  std::printf("%d %d %.2f %.1f %.2f\n", tarvo::n, tarvo::fast::plan.threads, median * 1e6,
              static_cast<double>(steps) / whole, cpu / static_cast<double>(steps) * 1e6);
  e.release();
  tarvo::tear_down_run();
  return 0;
}
