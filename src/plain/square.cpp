#include "plain/transform.h"

namespace tarvo {

void square_hermitian(double* z) {
  const std::int32_t h = n / 2;
  z[0] = z[0] * z[0];
  z[h] = z[h] * z[h];
  for (std::int32_t k = 1; k < h; ++k) {
    const double a = z[k];
    const double b = z[n - k];
    // (a + ib)^2: the real part as (a + b)(a - b), which rounds differently
    // from a*a - b*b.
    z[n - k] = b * (a * 2.0);
    z[k] = (a + b) * (a - b);
  }
}

void squareg(double* z) {
  fft_real_to_hermitian(z);
  square_hermitian(z);
  fftinv_hermitian_to_real(z);
}

}  // namespace tarvo
