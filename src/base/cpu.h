// What the processor and the process may use: the instruction sets the fast
// engine needs, and the cores this process may run on. Each is read once.
#pragma once

#include <cstdint>

namespace tarvo {

// AVX2 with BMI2 (shifts by a register that need not be the count
// register): what every kernel of the fast engine uses. False on every
// processor that is not x86-64.
bool cpu_has_avx2_bmi2();

// AVX-512 F, DQ, VL and BW, with the system keeping their registers: what the
// fast engine's 512-bit kernels use.
bool cpu_has_avx512();

// The cores in this process's affinity mask, at least 1.
std::int32_t usable_cores();

}  // namespace tarvo
