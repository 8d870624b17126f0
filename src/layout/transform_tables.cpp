#include <cmath>
#include <cstdlib>

#include "base/memory.h"
#include "layout/transform_tables.h"

namespace tarvo {

std::int32_t n = 0;
std::int32_t nm = 0;
double* cn = nullptr;
double* sn = nullptr;
std::int32_t* permute = nullptr;
double* scrambled = nullptr;

void init_fft() {
  const double two_pi = 6.283185307179586;
  const double step = two_pi / static_cast<double>(n);
  cn = allocate_array<double>(n);
  sn = allocate_array<double>(n);
  for (std::int32_t j = 0; j < n; ++j) {
    const double theta = step * static_cast<double>(j);
    cn[j] = std::cos(theta);
    sn[j] = std::sin(theta);
  }
  permute = allocate_array<std::int32_t>(n);
  scrambled = allocate_array<double>(n);
  init_scramble_real();
}

void init_scramble_real() {
  for (std::int32_t i = 0; i < n; ++i) permute[i] = i;
  // j is i bit-reversed; incrementing it carries from the top bit down. The
  // bound nm stops before j = n - 1, where the carry would never end.
  std::int32_t j = 0;
  for (std::int32_t i = 0; i < nm; ++i) {
    if (i < j) {
      const std::int32_t t = permute[i];
      permute[i] = permute[j];
      permute[j] = t;
    }
    std::int32_t k = n / 2;
    while (k <= j) {
      j -= k;
      k /= 2;
    }
    j += k;
  }
}

void release_fft() {
  std::free(cn);
  std::free(sn);
  std::free(permute);
  std::free(scrambled);
  cn = sn = scrambled = nullptr;
  permute = nullptr;
}

}  // namespace tarvo
