/*
 * Owns the buffers and the two plans of a real transform and its inverse. A run goes from real_in_
 * to spectrum_, squares that in place and ends in real_out_. FFTW scales neither direction, so the
 * factor n is left to the caller.
 */
#include "compare/fftw_round_trip.h"

namespace tarvo_bench {

fftw_round_trip::fftw_round_trip(std::int32_t n) : n_(n) {
  real_in_ = fftw_alloc_real(static_cast<std::size_t>(n));
  real_out_ = fftw_alloc_real(static_cast<std::size_t>(n));
  // A real signal's spectrum is conjugate-symmetric, so n / 2 + 1 bins hold it: 5 for n = 8.
  spectrum_ = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
  // Out of place: the r2c plan keeps its input, so every round trip starts
  // from the same signal.
  forward_ = fftw_plan_dft_r2c_1d(n, real_in_, spectrum_, FFTW_MEASURE);
  inverse_ = fftw_plan_dft_c2r_1d(n, spectrum_, real_out_, FFTW_MEASURE);
  for (std::int32_t j = 0; j < n; ++j) real_in_[j] = 0.0;
}

fftw_round_trip::~fftw_round_trip() {
  fftw_destroy_plan(forward_);
  fftw_destroy_plan(inverse_);
  fftw_free(real_in_);
  fftw_free(real_out_);
  fftw_free(spectrum_);
}

void fftw_round_trip::square_spectrum() {
  for (std::int32_t k = 0; k <= n_ / 2; ++k) {
    const double re = spectrum_[k][0];
    const double im = spectrum_[k][1];
    spectrum_[k][0] = re * re - im * im;
    spectrum_[k][1] = 2.0 * re * im;
  }
}

void fftw_round_trip::run() {
  fftw_execute(forward_);
  square_spectrum();
  fftw_execute(inverse_);
}

}  // namespace tarvo_bench
