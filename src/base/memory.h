// Heap arrays for the run's tables and words, and the out-of-memory exit.
// The bottom counts nothing itself: the set-up says beforehand how many bytes
// the exponent needs in all, and a failed allocation names that figure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

// What the run needs for a transform of `words` words, to name in the
// message if an allocation fails.
void expect_to_need(unsigned long long bytes, std::int32_t words);

// What this process may still allocate and keep in memory, as the system
// tells it: the memory available (MemAvailable), and the room left under
// its address-space limit (RLIMIT_AS); the smaller, or ULLONG_MAX where
// neither is known. For the self-test, which leaves out a length that
// cannot fit rather than end on it.
unsigned long long bytes_available();

// The message on the error stream, then the exit with out_of_memory_status.
[[noreturn]] void out_of_memory();

// Heap storage for `count` elements on a cache-line boundary, or the
// out-of-memory exit. Released with std::free.
template <class T>
T* allocate_array(std::size_t count);

extern template double* allocate_array<double>(std::size_t);
extern template std::int32_t* allocate_array<std::int32_t>(std::size_t);
extern template std::uint32_t* allocate_array<std::uint32_t>(std::size_t);
extern template std::uint64_t* allocate_array<std::uint64_t>(std::size_t);

}  // namespace tarvo
