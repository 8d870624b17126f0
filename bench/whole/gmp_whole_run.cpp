// The whole test for one exponent with GMP alone: s = 4, q - 2 steps, then
// the verdict, printed in the same form as `tarvo q QUIET` so the two can be
// compared line by line.
#include <gmp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gmp_step.h"

namespace {

constexpr int bad_input_status = 2;

bool read_exponent(const char* text, std::int32_t* q) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < 1 || v > 2147483647LL) return false;
  *q = static_cast<std::int32_t>(v);
  return true;
}

bool last_term_is_zero(std::int32_t q) {
  tarvo_bench::gmp_residue s(q);
  mpz_t four;
  mpz_init_set_ui(four, 4);
  mpz_mod(four, four, s.modulus());
  s.assign(four);
  mpz_clear(four);
  for (std::int32_t i = 1; i <= q - 2; ++i) s.step();
  return mpz_sgn(s.value()) == 0;
}

// 2^1 - 1 = 1 is not prime; 2^2 - 1 = 3 is, with no step to run.
bool is_prime(std::int32_t q) {
  if (q == 1) return false;
  if (q == 2) return true;
  return last_term_is_zero(q);
}

}  // namespace

int main(int argc, char** argv) {
  std::int32_t q = 0;
  if (argc != 2 || !read_exponent(argv[1], &q)) {
    std::fprintf(stderr, "usage: gmp_whole_run q   (q a whole number from 1 to 2147483647)\n");
    return bad_input_status;
  }
  const auto start = std::chrono::steady_clock::now();
  const bool prime = is_prime(q);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("2^%d-1 %s\n", q, prime ? "Prime" : "Not prime");
  std::printf("time  : %f s\n", took.count());
  return 0;
}
