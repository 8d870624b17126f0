/*
 * Runs the squaring engine over lengths that double from 2 words and compares a CRC-32 of each run
 * with a shipped figure. run_self_test walks the lengths and skips those too large for memory,
 * self_test_cases lists the paths and thread choices for one length, and run_case times run_trace,
 * judges its result and prints a line. The path and thread count are passed to the engine through
 * settings outside the case, which must be made before set_up_run and are undone after it.
 */
#include "driver/self_test.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "driver/elapsed.h"
#include "driver/output.h"
#include "driver/self_test_values.h"
#include "layout/sample_words.h"
#include "layout/sizing.h"
#include "layout/transform_tables.h"

namespace tarvo {

void (*self_test_seam)(const self_test_case&, std::int64_t, const engine&, double*) = nullptr;

namespace {

constexpr std::int32_t longest_length = 1 << 22, longest_long_length = 1 << 23;

std::int32_t largest_exponent(std::int32_t length) {
  return static_cast<std::int32_t>(largest_exponent_for(length));
}

// crc32 goes on from the value it is given, so adding pieces one by one gives the CRC of all of
// them joined.
std::uint32_t add_to_crc(std::uint32_t crc, const void* bytes, std::size_t count) {
  return static_cast<std::uint32_t>(
      crc32(crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
}

std::uint32_t add_words(std::uint32_t crc, const double* x) {
  unsigned char bytes[8];
  for (std::int32_t j = 0; j < n; ++j) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x[j], sizeof bits);
    // Shifts put the lowest byte first on a machine of either byte order, so the shipped figures
    // do not depend on it.
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<unsigned char>(bits >> (8 * k));
    crc = add_to_crc(crc, bytes, sizeof bytes);
  }
  return crc;
}

clock_reading clock_now() {
  clock_reading now{0, 0};
  read_clock(&now);
  return now;
}

double seconds_since(const clock_reading& start) {
  const clock_reading now = clock_now();
  return static_cast<double>(microseconds_between(&start, &now)) / 1e6;
}

// Exact for powers of two, as 1024 gives 2^10; another length would be named by the next power up.
std::string length_name(std::int32_t length) {
  int log = 0;
  while ((1 << log) < length) ++log;
  return "2^" + std::to_string(log);
}

std::string case_name(const self_test_case& c, std::int32_t threads) {
  return length_name(c.length) + " words, " + run_path_name(c.path) + ", " +
         std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

// With a quarter and 32 MiB to spare for what the run's figure leaves out:
// the large arrays' alignment, the allocator's own, a helper thread's stack.
// Under an address-space limit, 128 MiB left was short of the 122 MiB a
// run of 2^20 words named.
bool fits(unsigned long long needed) {
  // A run that names 122 MiB needs 122 + 30.5 + 32 = 184.5 MiB available.
  return needed + needed / 4 + (32ull << 20) <= bytes_available();
}

struct tally {
  int cases = 0;
  int differ = 0;
  std::string first_difference;
  std::string skipped;  // the lengths left out for memory
};

// Returns false where standard output could not be written.
bool run_case(const self_test_case& c, tally& t) {
  // The time covers all of run_trace, set-up and tear-down included, not the steps alone.
  const clock_reading start = clock_now();
  const self_test_trace trace = run_trace(c);
  const double seconds = seconds_since(start);
  // The key has neither path nor thread count: every path must give the same bits at a length.
  const shipped_value* shipped = find_shipped_value(c.length, c.steps);
  std::string verdict = "ok";
  // Tested before the CRC, since a matching CRC from another path would hide that c.path was not
  // exercised.
  if (trace.path != c.path) {
    verdict = std::string("differs: the set-up check took it to ") + run_path_name(trace.path);
  } else if (shipped == nullptr) {
    verdict = "differs: no value shipped for it";
  } else if (shipped->crc != trace.crc) {
    char text[64];
    std::snprintf(text, sizeof text, "differs: crc %08X, shipped %08X", trace.crc, shipped->crc);
    verdict = text;
  }
  const std::string name = case_name(c, trace.threads);
  print("%-30s %6lld steps %9.3f s  %s\n", name.c_str(), static_cast<long long>(c.steps), seconds,
        verdict.c_str());
  ++t.cases;
  // The count goes up only for a difference, and its old value of 0 marks the first one.
  if (verdict != "ok" && t.differ++ == 0) t.first_difference = name;
  return flush_output() == 0;
}

int stop_on_output_failure() {
  // flush_output keeps returning the first error, so the callers need not hand it over.
  report_output_failure(flush_output());
  return output_failed_status;
}

}  // namespace

const shipped_value* find_shipped_value(std::int32_t length, std::int64_t steps) {
  for (std::size_t i = 0; i < shipped_value_count; ++i) {
    if (shipped_values[i].length == length && shipped_values[i].steps == steps) {
      return &shipped_values[i];
    }
  }
  return nullptr;
}

std::int32_t self_test_longest(bool long_test) {
  return long_test ? longest_long_length : longest_length;
}

std::int64_t self_test_steps(std::int32_t length, bool long_test) {
  // About as much work at every length from 2^10 to 2^16 words (64 steps
  // there, so the held residue's checkpoint is renewed once), 4096 steps
  // below, 6 from 2^20 words on, where the plain engine takes most of the
  // time: 17 s in all on two cores, 12 s of it the plain engine's.
  std::int64_t steps = (1 << 22) / length;
  // 2 words give 2097152, cut to 4096; 2^16 words give 64; 2^20 words give 4, raised to 6.
  if (steps > 4096) steps = 4096;
  if (steps < 6) steps = 6;
  // Multiplied after the limits, so the long test runs from 24 to 16384 steps. find_shipped_value
  // matches the step count exactly, so a change here needs new shipped values.
  return long_test ? 4 * steps : steps;
}

std::vector<self_test_case> self_test_cases(std::int32_t length, bool long_test) {
  const std::int64_t steps = self_test_steps(length, long_test);
  std::vector<self_test_case> cases;
  for (const run_path path : every_run_path) {
    if (!path_runs_here(path)) continue;
    cases.push_back({length, path, false, steps});
    // The same path on the engine's own threads, where it takes more.
    force_run_path(path);
    // Asked while the path is forced, so the answer is for this path. With a count of 1 the second
    // case would only repeat the first.
    const bool threaded = unasked_threads(length) > 1;
    force_chosen_path();
    if (threaded) cases.push_back({length, path, true, steps});
  }
  return cases;
}

self_test_trace run_trace(const self_test_case& c) {
  force_run_path(c.path);
  // 0 leaves the count to the engine.
  ask_for_threads(c.all_threads ? 0 : 1);
  const engine& e = set_up_run(largest_exponent(c.length));
  // Records what the set-up really chose, which may differ from what the case asked for.
  self_test_trace trace{0, running_path(), running_threads()};
  // Undone at once, so that the forced path and the thread count do not carry over to later
  // set-ups.
  force_chosen_path();
  ask_for_threads(0);
  double* x = allocate_array<double>(n);
  fill_sample_words(x, static_cast<std::uint64_t>(c.length));
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, Z_NULL, 0));
  e.hold(x);
  for (std::int64_t step = 1; step <= c.steps; ++step) {
    const double err = e.step();
    if (self_test_seam) self_test_seam(c, step, e, x);
    char line[64];
    // These bytes go into the CRC, so any change to the format changes every figure. The count
    // leaves out the terminating zero.
    const int count = std::snprintf(line, sizeof line, "%ld maxerr: %f\n", static_cast<long>(step), err);
    crc = add_to_crc(crc, line, static_cast<std::size_t>(count));
  }
  // The final words are read from x only after the engine has let go of it.
  e.release();
  trace.crc = add_words(crc, x);
  std::free(x);
  tear_down_run();
  return trace;
}

int run_self_test(bool long_test, std::int32_t longest) {
  if (longest == 0) longest = self_test_longest(long_test);
  const clock_reading start = clock_now();
  tally t;
  for (std::int32_t length = 2; length <= longest; length *= 2) {
    const unsigned long long needed = run_bytes(largest_exponent(length));
    if (!fits(needed)) {
      print("%-30s needs %.0f MiB; too little to spare: left out\n",
            (length_name(length) + " words").c_str(), static_cast<double>(needed) / (1 << 20));
      t.skipped += (t.skipped.empty() ? "" : ", ") + length_name(length);
      // Only this length is left out; the loop goes on and tests the next one for room by itself.
      continue;
    }
    for (const self_test_case& c : self_test_cases(length, long_test)) {
      if (!run_case(c, t)) return stop_on_output_failure();
    }
  }
  const double seconds = seconds_since(start);
  if (t.differ == 0) {
    print("self-test: all %d cases agree with the shipped values (%.1f s)", t.cases, seconds);
  } else {
    print("self-test: %d of %d cases differ from the shipped values, the first %s (%.1f s)",
          t.differ, t.cases, t.first_difference.c_str(), seconds);
  }
  // The summary line is still open here, so the lengths left out end up on the same line.
  if (!t.skipped.empty()) print("; left out for memory: %s words", t.skipped.c_str());
  print("\n");
  // Checked before the verdict, so a failed write gives status 3 even where cases differ.
  if (flush_output() != 0) return stop_on_output_failure();
  // Lengths left out for memory do not count as differences and leave the status at 0.
  return t.differ == 0 ? 0 : self_test_failed_status;
}

}  // namespace tarvo
