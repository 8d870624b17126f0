#include <cmath>
#include <cstdlib>

#include "base/memory.h"
#include "layout/words.h"

namespace tarvo {

std::int32_t b = 0;
std::int32_t c = 0;
double low = 0.0, high = 0.0, lowinv = 0.0, highinv = 0.0;
double* two_to_phi = nullptr;
double* two_to_minusphi = nullptr;

double digit_base(std::int32_t bits, double ln2) {
  return static_cast<double>(static_cast<std::int64_t>(std::exp(bits * ln2) + 0.5));
}

namespace {

// With b = 0 the words are all B bits at positions j B, and the plain cyclic
// convolution already is multiplication modulo 2^(n B) - 1 = 2^q - 1.
void fill_uniform_weights() {
  for (std::int32_t j = 0; j < n; ++j) two_to_phi[j] = two_to_minusphi[j] = 1.0;
}

// Word j weighs 2^((n - r_j)/n), which places it at e_j in the cyclic
// convolution; the grouping of the exponent fixes the weight's last bit.
void fill_fractional_weights(double ln2) {
  two_to_phi[0] = 1.0;
  two_to_minusphi[0] = 1.0;
  std::uint32_t sum = static_cast<std::uint32_t>(b);  // may wrap: n divides 2^32
  for (std::int32_t j = 1; j < n; ++j) {
    const std::int32_t r = static_cast<std::int32_t>(sum & static_cast<std::uint32_t>(nm));
    two_to_phi[j] = std::exp((static_cast<double>(n - r) * ln2) / static_cast<double>(n));
    two_to_minusphi[j] = 1.0 / two_to_phi[j];
    sum += static_cast<std::uint32_t>(b);
  }
}

}  // namespace

void init_tarvo(std::int32_t q) {
  const double ln2 = std::log(2.0);
  two_to_phi = allocate_array<double>(n);
  two_to_minusphi = allocate_array<double>(n);
  const double bits = std::floor(static_cast<double>(q) / static_cast<double>(n));
  low = digit_base(static_cast<std::int32_t>(bits), ln2);
  high = low + low;
  lowinv = 1.0 / low;
  highinv = 1.0 / high;
  b = q & nm;
  c = n - b;
  if (b == 0) {
    fill_uniform_weights();
  } else {
    fill_fractional_weights(ln2);
  }
}

std::int64_t word_position(std::int32_t j, std::int32_t q) {
  if (b == 0) return static_cast<std::int64_t>(j) * (q / n);
  return j == 0 ? 0 : static_cast<std::int64_t>(q) * j / n + 1;
}

word_term power_of_two_term(std::int32_t bit, std::int32_t q) {
  // floor(bit n / q) is the word or the one above it (e_j runs one ahead of
  // q j / n where b != 0).
  std::int32_t j = static_cast<std::int32_t>(static_cast<std::int64_t>(bit) * n / q);
  while (j > 0 && word_position(j, q) > bit) --j;
  while (j + 1 < n && word_position(j + 1, q) <= bit) ++j;
  return {j, std::ldexp(1.0, static_cast<int>(bit - word_position(j, q)))};
}

std::int32_t shift_after(std::int32_t shift, std::int64_t squarings, std::int32_t q) {
  std::uint64_t result = static_cast<std::uint64_t>(shift) % static_cast<std::uint64_t>(q);
  std::uint64_t doubling = 2 % static_cast<std::uint64_t>(q);
  for (std::int64_t k = squarings; k > 0; k >>= 1) {
    if (k & 1) result = result * doubling % static_cast<std::uint64_t>(q);
    doubling = doubling * doubling % static_cast<std::uint64_t>(q);
  }
  return static_cast<std::int32_t>(result);
}

void release_tarvo() {
  std::free(two_to_phi);
  std::free(two_to_minusphi);
  two_to_phi = two_to_minusphi = nullptr;
}

}  // namespace tarvo
