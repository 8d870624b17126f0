// The command line of `compare`.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvo_bench {

struct compare_options {
  std::vector<std::int32_t> exponents;
  double min_seconds = 0.2;  // timed per figure, at least
  int check_steps = 3;       // steps compared against GMP before timing
  bool json = false;
};

// Reads argv into *out. On bad input writes the reason and the usage on
// stderr and returns false.
bool parse_options(int argc, char** argv, compare_options* out);

void print_usage();

}  // namespace tarvo_bench
