// Runs the fast and the plain transforms on the same inputs and compares
// their bits.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "fast/plan.h"
#include "fast/transform/tables.h"
#include "fast/transform/transform.h"
#include "layout/sizing.h"
#include "plain/transform.h"
#include "support/paths.h"

namespace tarvo_test {

// The run's set-up for the largest exponent that `length` serves; false
// where the fast engine is not the one chosen (this processor lacks it).
inline bool set_up_fast_length(std::int32_t length) {
  return tarvo::set_up_run(static_cast<std::int32_t>(tarvo::largest_exponent_for(length))).kind ==
         tarvo::engine_kind::fast;
}

// Words near +-2^50 (where the last bits of every product matter), small
// fractions, and signed zeros, which sums and differences treat apart. With
// zeros only, every output is a zero whose sign shows whether each grouping
// and each negation was kept.
inline std::vector<double> mixed_values(std::int32_t count, std::uint32_t seed, bool zeros_only) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> values(count);
  for (double& v : values) {
    switch (zeros_only ? 2 + random() % 2 : random() % 5) {
      case 0: v = std::ldexp(1.0, 50) - static_cast<double>(random() % 1000); break;
      case 1: v = -std::ldexp(1.0, 50) + std::ldexp(unit(random), 30); break;
      case 2: v = -0.0; break;
      case 3: v = 0.0; break;
      default: v = std::ldexp(unit(random), static_cast<int>(random() % 40)); break;
    }
  }
  return values;
}

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The first element whose bits differ, for the failure message.
inline std::int32_t first_difference(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return static_cast<std::int32_t>(i);
  }
  return -1;
}

using pass = void (*)(double*);

struct pass_pair {
  const char* name;
  pass plain, fast;
};

inline const pass_pair passes[] = {
    {"forward", tarvo::fft_real_to_hermitian, tarvo::fast_forward},
    {"inverse", tarvo::fftinv_hermitian_to_real, tarvo::fast_inverse},
    {"squareg", tarvo::squareg, tarvo::fast_squareg},
};

// On every path this processor runs.
inline void expect_passes_agree(std::int32_t length) {
  const int paths = on_every_path([length](vector_path path) {
    ASSERT_TRUE(set_up_fast_length(length));
    // Otherwise the comparison below would hold trivially.
    EXPECT_EQ(tarvo::fast::plan.transform_in_lanes, length >= tarvo::fast::smallest_fast_length);
    EXPECT_EQ(tarvo::fast::plan.path, path);
    for (const pass_pair& p : passes) {
      for (const bool zeros_only : {false, true}) {
        const std::vector<double> input =
            mixed_values(length, static_cast<std::uint32_t>(length), zeros_only);
        std::vector<double> plain = input, fast = input;
        p.plain(plain.data());
        p.fast(fast.data());
        EXPECT_TRUE(same_bits(plain, fast))
            << p.name << " n = " << length << " on " << path << (zeros_only ? " zeros only" : "")
            << " first difference at " << first_difference(plain, fast);
      }
    }
    tarvo::tear_down_run();
  });
  if (paths == 0) GTEST_SKIP() << "the fast engine does not run on this processor";
}

}  // namespace tarvo_test
