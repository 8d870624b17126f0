#include "driver/failure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "residue/residue.h"
#include "transform/fast_tables.h"
#include "transform/transform.h"

namespace tarvo {

namespace {

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void assertion_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "Assertion (%s) failed in file %s at line %d\n", condition,
               base_name(file), line);
  std::fprintf(stderr, "\nAbnormal program termination\n");
  std::exit(assertion_status);
}

unsigned long long bytes_needed() {
  // The residue, cn, sn, scrambled, the two weight tables and the copy kept
  // by the fast rounding pass hold n doubles each; permute and the two
  // per-word size tables hold n integers; the fast engine adds its own tables
  // and, where it holds the words in the transform's order, those arrays.
  const unsigned long long words = static_cast<unsigned long long>(n);
  return words * (7 * sizeof(double) + 3 * sizeof(int)) + fast::fast_table_bytes() +
         held_residue_bytes();
}

void out_of_memory() {
  const unsigned long long bytes = bytes_needed();
  std::fprintf(stderr,
               "tarvo: out of memory: this exponent needs %llu bytes (%.1f MiB) for a "
               "transform of %d words\n",
               bytes, static_cast<double>(bytes) / (1024.0 * 1024.0), n);
  std::exit(out_of_memory_status);
}

// On a cache-line boundary: the vector passes then never split a load or a
// store across two lines. Arrays of 2 MiB or more start on a 2 MiB boundary
// and ask for large pages: the bit reversal and the leaves touch many pages
// at a time, and with small ones the address translations miss. The request
// is advice; where the system declines it the array works as it is. free()
// releases either as any other block.
constexpr std::size_t line_bytes = 64;
constexpr std::size_t large_page_bytes = std::size_t{1} << 21;

template <class T>
T* allocate_array(std::size_t count) {
  const std::size_t bytes = count * sizeof(T);
  const bool large = bytes >= large_page_bytes;
  void* memory = nullptr;
  if (posix_memalign(&memory, large ? large_page_bytes : line_bytes, bytes) != 0 ||
      memory == nullptr) {
    out_of_memory();
  }
  if (large) {
    const std::size_t whole_pages = (bytes + large_page_bytes - 1) & ~(large_page_bytes - 1);
    madvise(memory, whole_pages, MADV_HUGEPAGE);
  }
  return static_cast<T*>(memory);
}

template double* allocate_array<double>(std::size_t);
template int* allocate_array<int>(std::size_t);

}  // namespace tarvo
