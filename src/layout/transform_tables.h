// The transform length and the tables built once for it.
//
// A real signal enters the forward transform in bit-reversed order (element j
// holds sample permute[j]) and leaves it in the Hermitian layout: element 0
// holds X_0, element n/2 holds X_(n/2), and for 0 < k < n/2 element k holds
// Re X_k and element n - k holds Im X_k, with X_k = sum_j x_j e^(-2 pi i jk/n).
#pragma once

#include <cstdint>

namespace tarvo {

// Transform length (a power of two, at least 2) and n - 1; set before any
// table is built.
extern std::int32_t n;
extern std::int32_t nm;

extern double* cn;              // cn[j] = cos(2 pi j / n)
extern double* sn;              // sn[j] = sin(2 pi j / n)
extern std::int32_t* permute;   // bit reversal of 0 .. n-1
extern double* scrambled;       // work array of the squaring step

void init_fft();
void init_scramble_real();
void release_fft();

}  // namespace tarvo
