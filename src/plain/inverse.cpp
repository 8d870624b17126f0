// Split-radix decimation-in-frequency inverse of the forward transform: the
// same stages, largest first, then the two-point butterflies and the one
// scaling by 1/n.
#include "plain/block_sequence.h"
#include "plain/transform.h"

namespace tarvo {

namespace {

constexpr double m = 1.4142135623730951;  // sqrt(2)

struct inverse_butterflies {
  static void corner(double* z, std::int32_t i, std::int32_t q4) {
    double* p = z + i;
    const double z1 = p[0], z2 = p[q4], z3 = p[2 * q4], z4 = p[3 * q4];
    const double t = z1 - z3;
    p[0] = z1 + z3;
    p[q4] = z2 + z2;
    // The doubled z4 enters as two roundings, not as a product by 2.
    p[2 * q4] = (t - z4) - z4;
    p[3 * q4] = z4 + (t + z4);
  }

  static void eighth(double* z, std::int32_t i, std::int32_t q4, std::int32_t q8) {
    double* p = z + i + q8;
    const double z1 = p[0], z2 = p[q4], z3 = p[2 * q4], z4 = p[3 * q4];
    const double t1 = z2 - z1;
    const double t2 = z4 + z3;
    p[0] = z1 + z2;
    p[q4] = z4 - z3;
    p[2 * q4] = (t2 + t1) * (-m);
    p[3 * q4] = (t1 - t2) * m;
  }

  static void twiddled(double* z, std::int32_t i, std::int32_t k, std::int32_t q4, twiddle w) {
    double* p = z + i + k;       // p1 .. p4
    double* o = z + i + q4 - k;  // p5 .. p8
    const double z1 = p[0], z2 = p[q4], z3 = p[2 * q4], z4 = p[3 * q4];
    const double z5 = o[0], z6 = o[q4], z7 = o[2 * q4], z8 = o[3 * q4];
    p[0] = z1 + z6;
    o[0] = z5 + z2;
    o[q4] = z8 - z3;
    p[q4] = z4 - z7;
    const double t1 = z1 - z6, t2 = z5 - z2, t3 = z8 + z3, t4 = z4 + z7;
    const double t5 = t1 - t4, t6 = t1 + t4, t7 = t2 - t3, t8 = t2 + t3;
    p[2 * q4] = t5 * w.c1 + t7 * w.s1;
    o[2 * q4] = t5 * w.s1 - t7 * w.c1;
    p[3 * q4] = t6 * w.c3 - t8 * w.s3;
    o[3 * q4] = t8 * w.c3 + t6 * w.s3;
  }
};

}  // namespace

void fftinv_hermitian_to_real(double* z) {
  for (std::int32_t L = n; L >= 4; L /= 2) run_stage<inverse_butterflies>(z, L);
  two_point_butterflies(z);
  // n is a power of two, so 1/n is exact and each product equals z[i]/n.
  const double s = 1.0 / static_cast<double>(n);
  for (std::int32_t i = 0; i < n; ++i) z[i] = z[i] * s;
}

}  // namespace tarvo
