// Split-radix decimation-in-time transform of a real signal. Every product,
// sum and difference stands in the grouping that fixes its rounding.
#include "plain/block_sequence.h"
#include "plain/transform.h"

namespace tarvo {

namespace {

constexpr double r = 0.7071067811865476;  // sqrt(2)/2

struct forward_butterflies {
  // Twiddle 1: p2 passes through unchanged.
  static void corner(double* z, std::int32_t i, std::int32_t q4) {
    double* p = z + i;
    const double z1 = p[0], z3 = p[2 * q4], z4 = p[3 * q4];
    const double t = z4 + z3;
    p[3 * q4] = z4 - z3;
    p[2 * q4] = z1 - t;
    p[0] = z1 + t;
  }

  // Twiddle at angle pi/4: products by r only.
  static void eighth(double* z, std::int32_t i, std::int32_t q4, std::int32_t q8) {
    double* p = z + i + q8;
    const double z1 = p[0], z2 = p[q4], z3 = p[2 * q4], z4 = p[3 * q4];
    const double t1 = (z3 + z4) * r;
    const double t2 = (z3 - z4) * r;
    p[3 * q4] = z2 - t1;
    p[2 * q4] = -z2 - t1;
    p[q4] = z1 - t2;
    p[0] = z1 + t2;
  }

  static void twiddled(double* z, std::int32_t i, std::int32_t k, std::int32_t q4, twiddle w) {
    double* p = z + i + k;       // p1 .. p4
    double* o = z + i + q4 - k;  // p5 .. p8
    const double z1 = p[0], z2 = p[q4], z3 = p[2 * q4], z4 = p[3 * q4];
    const double z5 = o[0], z6 = o[q4], z7 = o[2 * q4], z8 = o[3 * q4];
    const double t1 = z3 * w.c1 + z7 * w.s1;
    const double t2 = z7 * w.c1 - z3 * w.s1;
    const double t3 = z4 * w.c3 + z8 * w.s3;
    const double t4 = z8 * w.c3 - z4 * w.s3;
    const double t5 = t1 + t3, t6 = t2 + t4, u3 = t1 - t3, u4 = t2 - t4;
    p[2 * q4] = t6 - z6;
    o[3 * q4] = z6 + t6;
    o[2 * q4] = -z2 - u3;
    p[3 * q4] = z2 - u3;
    o[q4] = z1 - t5;
    p[0] = z1 + t5;
    o[0] = z5 - u4;
    p[q4] = z5 + u4;
  }
};

}  // namespace

void fft_real_to_hermitian(double* z) {
  two_point_butterflies(z);
  for (std::int32_t L = 4; L <= n; L *= 2) run_stage<forward_butterflies>(z, L);
}

}  // namespace tarvo
