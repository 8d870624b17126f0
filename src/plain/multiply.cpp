#include "plain/transform.h"

namespace tarvo {

void multiply_hermitian(double* z, const double* w) {
  const std::int32_t h = n / 2;
  z[0] = z[0] * w[0];
  z[h] = z[h] * w[h];
  for (std::int32_t k = 1; k < h; ++k) {
    const double a = z[k], b = z[n - k];
    const double c = w[k], d = w[n - k];
    // (a + ib)(c + id) in the obvious grouping. With w = z the imaginary
    // part a*b + b*a is the squaring's b*(a*2.0) bit for bit (doubling is
    // exact); the real part a*a - b*b rounds differently from its
    // (a + b)(a - b), so a product with itself is not the squaring's bits.
    z[k] = a * c - b * d;
    z[n - k] = a * d + b * c;
  }
}

void multiplyg(double* z, double* w) {
  fft_real_to_hermitian(z);
  fft_real_to_hermitian(w);
  multiply_hermitian(z, w);
  fftinv_hermitian_to_real(z);
}

}  // namespace tarvo
