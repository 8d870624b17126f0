// step_time: the time of one step of the recurrence as the command runs it,
// at a transform length, on a number of threads: the median of batches of
// steps after a warm-up. The scaling, busy-core and runs-at-once tables
// (bench/run_scaling.sh) run it in processes of their own, each on the cores
// its affinity gives it.
//
//   step_time LOG2N [--threads K] [--seconds S] [--runs-at-once]
//
// prints "n threads microseconds_per_step steps_per_second
// cpu_microseconds_per_step". --threads 0
// (the default) takes what the engine picks for the cores it may use.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "fast/plan.h"
#include "layout/sizing.h"
#include "layout/transform_tables.h"
#include "layout/words.h"

namespace {

using seconds = std::chrono::duration<double>;

// The processor time of the whole process so far, every thread's.
double cpu_seconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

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

int usage() {
  std::fprintf(stderr, "usage: step_time LOG2N [--threads K] [--seconds S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const int log2n = std::atoi(argv[1]);
  if (log2n < 10 || log2n > 24) return usage();
  int threads = 0, block = 0, width = 0;
  double budget = 2.0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--block") == 0 && i + 1 < argc) {
      block = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) {
      width = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      budget = std::atof(argv[++i]);
    } else {
      return usage();
    }
  }
  tarvo::fast::forced_schedule schedule;
  schedule.threads = threads;
  schedule.block_length = block;
  schedule.column_width = width;
  tarvo::fast::force_schedule(schedule);
  const std::int32_t q = static_cast<std::int32_t>(tarvo::largest_exponent_for(std::int32_t{1} << log2n));
  const tarvo::engine& e = tarvo::set_up_run(q);
  std::vector<double> x = random_balanced_words();
  e.hold(x.data());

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
