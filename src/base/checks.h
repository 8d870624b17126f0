// How the run ends when it cannot go on: a failed internal check or memory
// that is not there. Both write to the error stream and never return.
#pragma once

#include <cstddef>

namespace tarvo {

constexpr int assertion_status = 20;
constexpr int out_of_memory_status = 1;

[[noreturn]] void assertion_failed(const char* condition, const char* file, int line);

// Bytes that the run's arrays need for the current transform length.
unsigned long long bytes_needed();

[[noreturn]] void out_of_memory();

// Heap storage for `count` elements on a cache-line boundary, or the
// out-of-memory exit.
template <class T>
T* allocate_array(std::size_t count);

extern template double* allocate_array<double>(std::size_t);
extern template int* allocate_array<int>(std::size_t);

}  // namespace tarvo

// The condition's text is given explicitly so the message is the same
// whatever the formatting of the source.
#define TARVO_ASSERT(condition, text) \
  ((condition) ? (void)0 : ::tarvo::assertion_failed(text, __FILE__, __LINE__))
