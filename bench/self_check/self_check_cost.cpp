// The cost of the Jacobi self-check: one check (the words' value, then
// GMP's Jacobi symbol) on a pseudo-random balanced residue at each q, and
// its share of a run that checks every 600 s, the default interval.
//
//   self_check_cost [q ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "driver/readings.h"
#include "engine/engine.h"
#include "layout/words.h"

namespace {

constexpr double default_interval = 600.0;

std::vector<double> random_words(std::mt19937_64& random) {
  std::vector<double> x(tarvo::n);
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    const auto half = static_cast<std::int64_t>(tarvo::word_base(j, r) * 0.5);
    x[j] = static_cast<double>(static_cast<std::int64_t>(random() % (2 * half + 1)) - half);
    r = (r + tarvo::b) & tarvo::nm;
  }
  return x;
}

// The fastest of `rounds` checks, in seconds.
double time_check(const std::vector<double>& x, std::int32_t q, int rounds) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    tarvo::self_check_passes(x.data(), q);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int32_t> exponents{216091, 1257787, 4000037, 19000013, 76000021};
  if (argc > 1) {
    exponents.clear();
    for (int i = 1; i < argc; ++i) exponents.push_back(std::atoi(argv[i]));
  }
  std::printf("%10s %9s %12s %16s\n", "q", "n", "check (s)", "share at 600 s");
  std::mt19937_64 random(14);
  for (std::int32_t q : exponents) {
    tarvo::set_up_run(q);
    const std::vector<double> x = random_words(random);
    const double seconds = time_check(x, q, q < 10000000 ? 5 : 1);
    std::printf("%10d %9d %12.3f %15.2f%%\n", q, tarvo::n, seconds,
                100.0 * seconds / (default_interval + seconds));
    std::fflush(stdout);
    tarvo::tear_down_run();
  }
  return 0;
}
