#include <cmath>
#include <cstdlib>

#include "driver/failure.h"
#include "residue/residue.h"
#include "transform/fast_tables.h"

namespace tarvo {

std::int32_t b = 0;
std::int32_t c = 0;
double low = 0.0, high = 0.0, lowinv = 0.0, highinv = 0.0;
double* two_to_phi = nullptr;
double* two_to_minusphi = nullptr;
std::int32_t* long_word = nullptr;
std::uint32_t* chain_shifts = nullptr;
double* unrounded_copy = nullptr;
std::int32_t* row_lines = nullptr;
std::uint64_t* row_classes = nullptr;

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

void fill_word_sizes() {
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    long_word[j] = is_long_word(j, r) ? 1 : 0;
    r = (r + b) & nm;
  }
}

void fill_chain_shifts() {
  const std::uint32_t short_bits = static_cast<std::uint32_t>(std::ilogb(low));
  auto width = [&](std::int32_t j) {
    return short_bits + static_cast<std::uint32_t>(long_word[j & nm]);
  };
  for (std::int32_t j = 0; j < n; ++j) {
    std::uint32_t packed = width(j), below = 0;
    for (std::int32_t t = 1; t <= 3; ++t) {
      below += width(j - t);
      packed |= (below < 63 ? below : 63) << (8 * t);
    }
    chain_shifts[j] = packed;
  }
}

// Word s n/64 + u sits at permute[s n/64 + u] = 64 rev(u) + rev(s), with
// rev(u) = permute[64 u] over the low bits.
void fill_scrambled_tables() {
  if (n < scrambled_length) return;
  const std::int32_t rows = n / row_length;
  row_lines = allocate_array<std::int32_t>(rows);
  row_classes = reinterpret_cast<std::uint64_t*>(allocate_array<double>(rows));
  for (std::int32_t u = 0; u < rows; ++u) {
    row_lines[u] = row_length * permute[row_length * u];
    std::uint64_t classes = 0;
    for (std::int32_t l = 0; l < row_length; ++l) {
      classes |= static_cast<std::uint64_t>(long_word[permute[row_lines[u] + l]]) << l;
    }
    row_classes[u] = classes;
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
  long_word = allocate_array<std::int32_t>(n);
  chain_shifts = reinterpret_cast<std::uint32_t*>(allocate_array<std::int32_t>(n));
  unrounded_copy = allocate_array<double>(n);
  fill_word_sizes();
  fill_chain_shifts();
  fill_scrambled_tables();
  fast::prepare_weights(two_to_phi, two_to_minusphi);
}

void release_tarvo() {
  fast::forget_weights();
  std::free(two_to_phi);
  std::free(two_to_minusphi);
  std::free(long_word);
  std::free(chain_shifts);
  std::free(unrounded_copy);
  std::free(row_lines);
  std::free(row_classes);
  row_lines = nullptr;
  row_classes = nullptr;
  two_to_phi = two_to_minusphi = nullptr;
  long_word = nullptr;
  chain_shifts = nullptr;
  unrounded_copy = nullptr;
}

}  // namespace tarvo
