// What --prp costs beside the Lucas-Lehmer test of the same q, on the
// engine and threads the command would take. In each round, in an order
// that alternates: a batch of steps of each test and a batch of the
// products (the residue read and multiplied into the product) that --prp
// takes once every L steps; the medians of the rounds give each test's
// step. One whole Gerbicz check (the L squarings, the holds and GMP's
// comparison) is timed by itself, and its share of a run of q follows from
// how many checks such a run takes (every L^2 steps and at the last block
// end, and at most one more every 1000 blocks and every 600 s, the default
// interval of saves) and the last q mod L steps, taken twice. The run's
// ratio counts the Lucas-Lehmer step for the steps of both tests: they are
// the same squaring, and the ratio of their medians (`steps`) shows the
// machine's noise.
//
//   prp_cost [--rounds R] [--steps S] q ...
//
// Defaults: 21 rounds of 50 steps (and 5 products), 3 checks.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "balanced_random.h"
#include "driver/readings.h"
#include "driver/test_run.h"
#include "engine/engine.h"
#include "layout/words.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct figures {
  std::int32_t n;
  double ll_step, prp_step, product, check;
};

figures measure(std::int32_t q, int rounds, int steps) {
  const tarvo::engine& e = tarvo::set_up_run(q, 4);
  const std::int32_t l = tarvo::check_block_length(q);
  std::vector<double> x = tarvo_bench::random_balanced_words(1), d = tarvo_bench::random_balanced_words(2);
  std::vector<double> read(tarvo::n), work(tarvo::n);
  e.hold(x.data());
  const tarvo::word_term two = tarvo::power_of_two_term(1, q);
  constexpr int products = 5;
  std::vector<double> ll, prp, product, check;
  auto time_ll = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) e.square_and_subtract(two);
    ll.push_back(seconds_since(start) / steps);
  };
  auto time_prp = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) e.square_and_subtract({0, 0.0});
    prp.push_back(seconds_since(start) / steps);
  };
  auto time_products = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < products; ++i) {
      e.read(read.data());
      e.multiply(d.data(), read.data());
    }
    product.push_back(seconds_since(start) / products);
  };
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      time_ll();
      time_prp();
      time_products();
    } else {
      time_products();
      time_prp();
      time_ll();
    }
  }
  // The check as the run takes it: the residue released, d' held and
  // squared L times, the residue held again, then GMP's comparison.
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    e.release();
    std::memcpy(work.data(), d.data(), static_cast<std::size_t>(tarvo::n) * sizeof(double));
    e.hold(work.data());
    for (std::int32_t i = 0; i < l; ++i) e.square_and_subtract({0, 0.0});
    e.release();
    e.hold(x.data());
    tarvo::is_three_times(d.data(), 0, work.data(), 0, q);
    check.push_back(seconds_since(start));
  }
  e.release();
  const std::int32_t length = tarvo::n;
  tarvo::tear_down_run();
  return {length, median(ll), median(prp), median(product), median(check)};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 21, steps = 50;
  std::vector<std::int32_t> exponents;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc) {
      steps = std::atoi(argv[++i]);
    } else {
      exponents.push_back(std::atoi(argv[i]));
    }
  }
  if (exponents.empty() || rounds < 1 || steps < 1) {
    std::fprintf(stderr, "usage: prp_cost [--rounds R] [--steps S] q ...\n");
    return 2;
  }
  std::printf("%10s %8s %5s %11s %11s %7s %11s %9s %7s %13s %11s %11s\n", "q", "n", "L",
              "LL step ms", "prp step ms", "steps", "product ms", "check s", "checks",
              "product share", "check share", "prp/LL run");
  for (const std::int32_t q : exponents) {
    const figures f = measure(q, rounds, steps);
    const std::int32_t l = tarvo::check_block_length(q);
    const std::int64_t last_block_end = q / l * l, square = static_cast<std::int64_t>(l) * l;
    const double ll_run = f.ll_step * static_cast<double>(q - 2);
    // The timed ones: at most one every 1000 blocks, and (at the default
    // --checkpoint-every) one every 600 s.
    const std::int64_t timed = std::min<std::int64_t>(
        last_block_end / (1000 * static_cast<std::int64_t>(l)),
        static_cast<std::int64_t>(ll_run / 600.0));
    const std::int64_t checks =
        last_block_end / square + (last_block_end % square != 0 ? 1 : 0) + timed;
    const double blocks = static_cast<double>(last_block_end / l);
    // The two tests' steps are the same squaring (the Lucas-Lehmer one
    // subtracts one word's term): the run's ratio takes the Lucas-Lehmer
    // step for both, as the difference of the medians of the two is the
    // machine's noise (their ratio is printed as `steps`).
    const double checking = checks * f.check + f.ll_step * static_cast<double>(q - last_block_end);
    const double prp_run = f.ll_step * q + blocks * f.product + checking;
    std::printf("%10d %8d %5d %11.4f %11.4f %7.4f %11.4f %9.3f %7lld %12.3f%% %10.3f%% %11.4f\n", q,
                f.n, l, f.ll_step * 1e3, f.prp_step * 1e3, f.prp_step / f.ll_step, f.product * 1e3,
                f.check, static_cast<long long>(checks), 100.0 * blocks * f.product / ll_run,
                100.0 * checking / ll_run, prp_run / ll_run);
    std::fflush(stdout);
  }
  return 0;
}
