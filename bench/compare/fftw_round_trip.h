// The squaring a program built on FFTW would run at the same length: real to
// complex, point-wise square, complex to real. Double precision, one thread,
// planned with FFTW_MEASURE before any timing.
#pragma once

#include <fftw3.h>

#include <cstdint>

namespace tarvo_bench {

class fftw_round_trip {
 public:
  explicit fftw_round_trip(std::int32_t n);
  ~fftw_round_trip();
  fftw_round_trip(const fftw_round_trip&) = delete;
  fftw_round_trip& operator=(const fftw_round_trip&) = delete;

  // n reals; planning has overwritten them, so fill after construction.
  double* input() { return real_in_; }
  // After run(): n times the cyclic self-convolution of the input.
  const double* output() const { return real_out_; }
  std::int32_t length() const { return n_; }
  void run();

 private:
  void square_spectrum();
  std::int32_t n_;
  double* real_in_;
  double* real_out_;
  fftw_complex* spectrum_;
  fftw_plan forward_, inverse_;
};

}  // namespace tarvo_bench
