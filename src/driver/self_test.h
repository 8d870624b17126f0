// The self-test (`tarvo --self-test [long]`): at every transform length from
// 2 words up, on every path this processor runs and on one thread and on
// all, a few steps from fixed words, whose trace (the progress lines and the
// words they end with) must have the CRC-32 shipped with the program. The
// shipped values come from the plain engine on the machine that wrote them
// (self_test_values.cpp); a platform whose cos, sin or exp differ from it in
// a last bit fails the test too, as its figures differ.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.h"

namespace tarvo {

constexpr int self_test_failed_status = 4;

struct self_test_case {
  std::int32_t length;  // words
  run_path path;
  bool all_threads;  // the engine's own count; else one thread
  std::int64_t steps;
};

// The lengths, 2 to 2^22 words, 2^23 in the long test.
std::int32_t self_test_longest(bool long_test);

// The steps at `length`: every pass of a step, and more where steps are
// short; more in the long test.
std::int64_t self_test_steps(std::int32_t length, bool long_test);

// The cases at `length` on this processor, in the order they run.
std::vector<self_test_case> self_test_cases(std::int32_t length, bool long_test);

struct self_test_trace {
  std::uint32_t crc;
  run_path path;         // the path the steps took
  std::int32_t threads;  // and their threads
};

// One case's trace: the largest exponent its length serves, from the words
// fill_sample_words gives for the seed `length`, `steps` steps on its path
// and threads; the CRC-32 (zlib's) of each step's progress line as the
// command prints it, then of the final words' bits, 8 bytes each, the
// lowest first.
self_test_trace run_trace(const self_test_case& c);

// The whole self-test up to `longest` words (0: the test's own), a line per
// case and a summary on standard output; returns the exit status: 0 where
// every case agrees, self_test_failed_status where one differs, 3 where the
// output could not be written.
int run_self_test(bool long_test, std::int32_t longest = 0);

// Tests only: called after every step of every case with the engine and the
// array it holds, so that a test can change the words through the engine.
// Null in the command.
extern void (*self_test_seam)(const self_test_case& c, std::int64_t step, const engine& e,
                              double* x);

}  // namespace tarvo
