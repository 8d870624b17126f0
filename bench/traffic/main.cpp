// traffic: how far a step is from the memory's limit. For each length it
// prints the bytes a held step moves through memory by its own count
// (model.h: the words, the weights, the twiddles and the side arrays, pass by
// pass, in the order the plan runs them on this many threads), the time those
// bytes take at the copy bandwidth measured in the same run on as many
// threads, and the step's own time: step / memory says how many times the
// memory's limit a step takes.
//
//   traffic [LOG2N ...] [--threads K] [--seconds S] [--passes] [--copy-mib M]
//
// Lengths 2^18 .. 2^23 by default, up to 2^25 asked for (from 2^23 on one
// thread takes the passes; from 2^18 on the blocks' own order runs
// the long stages as passes of their own). --threads 0 (the default) takes
// what the engine picks for the cores the process may use; --passes prints
// each pass's bytes too. Each round times one copy of M MiB (default 256,
// eight times the third-level cache of the machines here) between two arrays,
// one pass in place over M MiB (each word read and written, as the step's
// passes do) and a batch of steps, in an order that turns from round to
// round, for S seconds a length (default 3); each figure is the median of its
// rounds. Copies and passes in place are shared among the engine's threads as
// the step's parts are, a slice each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "balanced_random.h"
#include "base/memory.h"
#include "base/runner.h"
#include "engine/engine.h"
#include "fast/plan.h"
#include "layout/sizing.h"
#include "layout/transform_tables.h"
#include "model.h"
#include "timing.h"

namespace {

using tarvo_bench::median_of;
using tarvo_bench::seconds;
using tarvo_bench::seconds_of;
constexpr double mega = 1e6, giga = 1e9;

struct options {
  std::vector<int> lengths;
  int threads = 0;
  double budget = 3.0;
  bool passes = false;
  std::size_t copy_mib = 256;
};

int usage() {
  std::fprintf(stderr,
               "usage: traffic [LOG2N ...] [--threads K] [--seconds S] [--passes] [--copy-mib M]\n"
               "       LOG2N from 18 to 25\n");
  return 2;
}

bool parse(int argc, char** argv, options* o) {
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--threads") == 0 && has_value) {
      o->threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--seconds") == 0 && has_value) {
      o->budget = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--copy-mib") == 0 && has_value) {
      o->copy_mib = static_cast<std::size_t>(std::atol(argv[++i]));
    } else if (std::strcmp(argv[i], "--passes") == 0) {
      o->passes = true;
    } else {
      const int log2n = std::atoi(argv[i]);
      if (log2n < 18 || log2n > 25) return false;
      o->lengths.push_back(log2n);
    }
  }
  if (o->lengths.empty()) o->lengths = {18, 19, 20, 21, 22, 23};
  return o->threads >= 0 && o->budget > 0 && o->copy_mib > 0;
}


// Two arrays far larger than the caches, touched once so that no timed pass
// takes a page fault.
class memory_arrays {
 public:
  explicit memory_arrays(std::size_t mib) : count_(mib * 1024 * 1024 / sizeof(double)) {
    from_ = tarvo::allocate_array<double>(count_);
    to_ = tarvo::allocate_array<double>(count_);
    for (std::size_t i = 0; i < count_; ++i) from_[i] = to_[i] = static_cast<double>(i & 1023);
  }
  ~memory_arrays() {
    std::free(from_);
    std::free(to_);
  }
  memory_arrays(const memory_arrays&) = delete;
  memory_arrays& operator=(const memory_arrays&) = delete;

  // Bytes read and written by one copy, or one pass in place.
  double bytes_moved() const { return 2.0 * static_cast<double>(count_) * sizeof(double); }

  void copy() {
    in_slices([this](std::size_t begin, std::size_t end) {
      std::memcpy(to_ + begin, from_ + begin, (end - begin) * sizeof(double));
    });
  }

  // Each word read and written back, as the step's passes do.
  void pass_in_place() {
    const double f = factor_;
    in_slices([this, f](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) to_[i] = to_[i] * f;
    });
  }

 private:
  // A slice for each of the runner's threads, one part each.
  template <class F>
  void in_slices(F f) {
    const std::int32_t parts = tarvo::thread_count();
    tarvo::run_each(parts, [&](std::int32_t p) {
      f(count_ * static_cast<std::size_t>(p) / parts, count_ * static_cast<std::size_t>(p + 1) / parts);
    });
  }

  std::size_t count_;
  double* from_;
  double* to_;
  volatile double factor_ = 1.0;
};

struct figures {
  double step, copy, in_place;  // seconds
};

// Rounds of a copy, a pass in place and a batch of steps, in turns.
figures time_rounds(const tarvo::engine& e, memory_arrays& memory, double budget) {
  std::int64_t batch = 1;
  const auto steps = [&] {
    for (std::int64_t i = 0; i < batch; ++i) e.step();
  };
  while (seconds_of(steps) < 0.02) batch *= 2;
  std::vector<double> step, copy, in_place;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; seconds(std::chrono::steady_clock::now() - start).count() < budget || round < 7;
       ++round) {
    for (int k = 0; k < 3; ++k) {
      switch ((round + k) % 3) {
        case 0: step.push_back(seconds_of(steps) / static_cast<double>(batch)); break;
        case 1: copy.push_back(seconds_of([&] { memory.copy(); })); break;
        default: in_place.push_back(seconds_of([&] { memory.pass_in_place(); })); break;
      }
    }
  }
  return {median_of(step), median_of(copy), median_of(in_place)};
}

void print_passes(const std::vector<tarvo_bench::pass_traffic>& passes) {
  for (const tarvo_bench::pass_traffic& p : passes) {
    std::printf("         %-44s read %8.1f MB  written %8.1f MB\n", p.name, p.read_bytes / mega,
                p.written_bytes / mega);
  }
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (!parse(argc, argv, &o)) return usage();
  tarvo::fast::forced_schedule schedule;
  schedule.threads = o.threads;
  tarvo::fast::force_schedule(schedule);
  memory_arrays memory(o.copy_mib);
  std::printf("%6s %7s %9s %9s %9s %10s %9s %12s %10s\n", "n", "threads", "MB/step", "copy GB/s",
              "in place", "memory ms", "step ms", "step/memory", "step/place");
  for (const int log2n : o.lengths) {
    const std::int32_t length = std::int32_t{1} << log2n;
    const tarvo::engine& e = tarvo::set_up_run(static_cast<std::int32_t>(tarvo::largest_exponent_for(length)));
    if (e.kind != tarvo::engine_kind::fast) {
      std::fprintf(stderr, "traffic: the fast engine does not run on this processor\n");
      return 2;
    }
    std::vector<double> x = tarvo_bench::random_balanced_words(12345);
    e.hold(x.data());
    const std::vector<tarvo_bench::pass_traffic> passes = tarvo_bench::step_traffic();
    const double bytes = tarvo_bench::bytes_moved(passes);
    const figures f = time_rounds(e, memory, o.budget);
    const double copy_rate = memory.bytes_moved() / f.copy, place_rate = memory.bytes_moved() / f.in_place;
    const double at_copy = bytes / copy_rate, at_place = bytes / place_rate;
    std::printf("%6s %7d %9.1f %9.1f %9.1f %10.2f %9.2f %12.2f %10.2f\n",
                ("2^" + std::to_string(log2n)).c_str(), tarvo::fast::plan.threads, bytes / mega,
                copy_rate / giga, place_rate / giga, at_copy * 1e3, f.step * 1e3, f.step / at_copy,
                f.step / at_place);
    if (o.passes) print_passes(passes);
    std::fflush(stdout);
    e.release();
    tarvo::tear_down_run();
  }
  return 0;
}
