// The test run: sizing, set-up, q - 2 squaring steps, verdict and time.
#include "driver/run.h"

#include <cstdio>
#include <cstdlib>

#include "base/checks.h"
#include "base/memory.h"
#include "driver/elapsed.h"
#include "driver/exponent.h"
#include "engine/engine.h"
#include "layout/words.h"

namespace tarvo {

namespace {

void run_steps(const engine& e, double* x, std::int32_t q, bool progress) {
  e.hold(x);
  for (std::int32_t i = 1; i <= q - 2; ++i) {
    const double err = e.step();
    if (progress) std::printf("%ld maxerr: %f\n", static_cast<long>(i), err);
    TARVO_ASSERT(err < 0.5, "err<0.5");
  }
  e.release();
}

// The recurrence starts at q = 3; 2^2 - 1 = 3 is prime all the same, and
// for q = 1 an exact zero test would see 4 = 0 modulo 1.
bool is_prime_verdict(std::int32_t q, const double* x) {
  if (q == 1) return false;
  if (q == 2) return true;
  return iszero(x) != 0;
}

}  // namespace

void showusage() {
  std::fprintf(stderr, "Usage:  tarvo q [QUIET]\n");
  std::fprintf(stderr, "       q=Mersenne exponent (>4)\n");
}

int run(int argc, char** argv) {
  if (argc < 2) {
    showusage();
    return 0;
  }
  const exponent_reading reading = read_exponent(argv[1]);
  if (reading.status != exponent_status::ok) {
    report_bad_exponent(argv[1], reading.status);
    showusage();
    return bad_input_status;
  }
  const std::int32_t q = reading.q;
  const bool progress = argc == 2;

  const engine& e = set_up_run(q);
  double* x = allocate_array<double>(n);
  for (std::int32_t j = 0; j < n; ++j) x[j] = 0.0;
  x[0] = 4.0;

  read_clock(&t1);
  run_steps(e, x, q, progress);
  read_clock(&t2);

  std::printf("2^%d-1 ", q);
  std::printf(is_prime_verdict(q, x) ? "Prime\n" : "Not prime\n");
  diff(&t1, &t2);
  tear_down_run();
  std::free(x);
  return 0;
}

}  // namespace tarvo
