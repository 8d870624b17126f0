// paths: one held step (or one squareg) of the fast engine on each of its
// vector paths, in one process, for n = 2^lo .. 2^hi. Each round times a
// batch of steps on every path the processor runs, in an order that rotates
// from round to round; each path's figure is its fastest batch, as wall time
// and as this thread's user-space cycles (which time another program spends
// on the core does not count in). On a shared machine only the ratios
// between paths of one run compare.
//
//   paths [lo [hi]] [--rounds R] [--squareg]      (defaults 14 23, 7 rounds)
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "balanced_random.h"
#include "engine/engine.h"
#include "fast/fast_engine.h"
#include "fast/plan.h"
#include "fast/transform/transform.h"
#include "layout/sizing.h"
#include "layout/transform_tables.h"

namespace {

using tarvo::fast::vector_path;

constexpr vector_path paths[] = {vector_path::avx2, vector_path::avx512};
constexpr int path_count = sizeof paths / sizeof paths[0];

// This thread's user-space cycles, where the system lets a process count
// them; -1 otherwise.
class cycle_counter {
 public:
  cycle_counter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_CPU_CYCLES;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~cycle_counter() {
    if (fd_ >= 0) close(fd_);
  }
  long long read_now() const {
    long long count = -1;
    if (fd_ < 0 || read(fd_, &count, sizeof count) != sizeof count) return -1;
    return count;
  }

 private:
  int fd_ = -1;
};

struct figure {
  double seconds = std::numeric_limits<double>::infinity();
  double cycles = std::numeric_limits<double>::infinity();
};


// One batch on `path`: the set-up for the largest exponent the length
// serves, two untimed steps, then `batch` timed ones.
void time_batch(vector_path path, std::int32_t length, int batch, bool squareg,
                const cycle_counter& counter, figure& best) {
  tarvo::fast::force_vector_path(path);
  const tarvo::engine& e = tarvo::set_up_run(static_cast<std::int32_t>(tarvo::largest_exponent_for(length)));
  std::vector<double> x = tarvo_bench::random_balanced_words(12345);
  e.hold(x.data());
  for (int i = 0; i < 2; ++i) e.step();
  std::vector<double> input(x.size()), work(x.size());
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = x[i] * 0.001;
  double seconds = 0.0;
  long long cycles = 0;
  for (int i = 0; i < batch; ++i) {
    if (squareg) work = input;
    const long long c0 = counter.read_now();
    const auto t0 = std::chrono::steady_clock::now();
    if (squareg) {
      tarvo::fast_squareg(work.data());
    } else {
      e.step();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cycles += counter.read_now() - c0;
  }
  e.release();
  tarvo::tear_down_run();
  tarvo::fast::force_default_path();
  best.seconds = std::min(best.seconds, seconds / batch);
  if (cycles >= 0) best.cycles = std::min(best.cycles, static_cast<double>(cycles) / batch);
}

// A path that did not run, or cycles the system would not count: "-".
void print_figure(double value) {
  if (value < std::numeric_limits<double>::infinity()) {
    std::printf(" %10.1f", value);
  } else {
    std::printf(" %10s", "-");
  }
}

void print_ratio(double value) {
  if (value == value && value < std::numeric_limits<double>::infinity() && value > 0.0) {
    std::printf(" %11.3f", value);
  } else {
    std::printf(" %11s", "-");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int lo = 14, hi = 23, rounds = 7, given = 0;
  bool squareg = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--squareg") {
      squareg = true;
    } else if (!arg.empty() && arg[0] != '-') {
      (given++ == 0 ? lo : hi) = std::atoi(arg.c_str());
      if (given == 1) hi = lo;
    } else {
      std::fprintf(stderr, "usage: paths [lo [hi]] [--rounds R] [--squareg]\n");
      return 2;
    }
  }
  if (lo < 8 || hi > 26 || lo > hi || rounds < 1) {
    std::fprintf(stderr, "paths: lengths 2^8 to 2^26, lo <= hi, at least one round\n");
    return 2;
  }
  if (!tarvo::fast::path_runs(vector_path::avx2)) {
    std::fprintf(stderr, "paths: the fast engine does not run on this processor\n");
    return 2;
  }
  const cycle_counter counter;
  std::printf("%s, fastest of %d rounds, microseconds and thousands of user-space cycles;\n"
              "picked: the path the engine takes by itself\n",
              squareg ? "squareg" : "one held step", rounds);
  std::printf("%6s %7s %10s %10s %11s %10s %10s %11s\n", "n", "picked", "avx2 us", "avx512 us",
              "avx512/avx2", "avx2 kc", "avx512 kc", "avx512/avx2");
  for (int bits = lo; bits <= hi; ++bits) {
    const std::int32_t length = std::int32_t{1} << bits;
    const int batch = std::max(3, static_cast<int>(60000000LL / (static_cast<long long>(length) * bits)));
    figure best[path_count];
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < path_count; ++k) {
        const int p = (k + round) % path_count;
        if (tarvo::fast::path_runs(paths[p])) time_batch(paths[p], length, batch, squareg, counter, best[p]);
      }
    }
    tarvo::set_up_run(static_cast<std::int32_t>(tarvo::largest_exponent_for(length)));
    const char* picked = tarvo::fast::path_name(tarvo::fast::plan.path);
    tarvo::tear_down_run();
    std::printf("  2^%-2d %7s", bits, picked);
    for (const figure& f : best) print_figure(f.seconds * 1e6);
    print_ratio(best[1].seconds / best[0].seconds);
    for (const figure& f : best) print_figure(f.cycles / 1e3);
    print_ratio(best[1].cycles / best[0].cycles);
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
