// One row of the comparison: the checks, then the interleaved timing.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace tarvo_bench {

// A figure that was refused is NaN and its reason is in the matching note.
struct exponent_row {
  std::int32_t q = 0;
  std::int32_t n = 0;
  double bits_per_word = 0.0;
  std::string engine;  // the engine tarvo chose by itself (engine_name)
  double tarvo_seconds = std::numeric_limits<double>::quiet_NaN();
  // The fast engine on its AVX2 path, where tarvo chose another path;
  // otherwise NaN with no note.
  double avx2_seconds = std::numeric_limits<double>::quiet_NaN();
  double plain_seconds = std::numeric_limits<double>::quiet_NaN();
  double gmp_seconds = std::numeric_limits<double>::quiet_NaN();
  double fftw_seconds = std::numeric_limits<double>::quiet_NaN();
  std::string tarvo_note, avx2_note, plain_note, gmp_note, fftw_note;
  bool complete() const {
    return tarvo_note.empty() && avx2_note.empty() && plain_note.empty() && gmp_note.empty() &&
           fftw_note.empty();
  }
};

exponent_row measure_exponent(std::int32_t q, double min_seconds, int check_steps);

}  // namespace tarvo_bench
