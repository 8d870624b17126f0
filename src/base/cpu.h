// What the processor and the process may use: the instruction sets the fast
// engine needs, and the cores this process may run on. Each is read once.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

// AVX2 with BMI2 (shifts by a register that need not be the count
// register): what every kernel of the fast engine uses. False on every
// processor that is not x86-64.
bool cpu_has_avx2_bmi2();

// AVX-512 F, DQ, VL and BW, with the system keeping their registers, and
// PREFETCHW: what the fast engine's 512-bit kernels use.
bool cpu_has_avx512();

// The cores this process may keep busy, at least 1: those in its affinity
// mask, or fewer where its control group's CPU quota allows fewer.
std::int32_t usable_cores();

// The cores a CPU quota allows, rounded up, from a control group's cpu.max
// ("QUOTA PERIOD", or "max PERIOD" for none) or from the older quota and
// period files' figures (-1 for none) joined by a space; 0 for no quota or
// text that is not one.
std::int32_t cores_in_quota(const std::string& quota_and_period);

}  // namespace tarvo
