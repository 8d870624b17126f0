#include "base/memory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/checks.h"

namespace tarvo {

namespace {

unsigned long long expected_bytes = 0;
std::int32_t expected_words = 0;

// On a cache-line boundary: the vector passes then never split a load or a
// store across two lines. Arrays of 2 MiB or more start on a 2 MiB boundary
// and ask for large pages: the bit reversal and the leaves touch many pages
// at a time, and with small ones the address translations miss. The request
// is advice; where the system declines it the array works as it is. free()
// releases either as any other block.
constexpr std::size_t line_bytes = 64;
constexpr std::size_t large_page_bytes = std::size_t{1} << 21;

constexpr unsigned long long unknown = ~0ull;

// MemAvailable from /proc/meminfo, in bytes.
unsigned long long memory_available() {
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);) {
    std::istringstream words(line);
    std::string key;
    unsigned long long kib = 0;
    if (words >> key >> kib && key == "MemAvailable:") return kib * 1024;
  }
  return unknown;
}

// The soft RLIMIT_AS less the address space in use (/proc/self/statm).
unsigned long long address_space_left() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unknown;
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  if (!(statm >> pages)) return unknown;
  const unsigned long long used = pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
  return used < limit.rlim_cur ? limit.rlim_cur - used : 0;
}

}  // namespace

unsigned long long bytes_available() {
  const unsigned long long memory = memory_available(), address_space = address_space_left();
  return memory < address_space ? memory : address_space;
}

void expect_to_need(unsigned long long bytes, std::int32_t words) {
  expected_bytes = bytes;
  expected_words = words;
}

void out_of_memory() {
  std::fprintf(stderr,
               "tarvo: out of memory: this exponent needs %llu bytes (%.1f MiB) for a "
               "transform of %d words\n",
               expected_bytes, static_cast<double>(expected_bytes) / (1024.0 * 1024.0),
               expected_words);
  std::exit(out_of_memory_status);
}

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
template std::int32_t* allocate_array<std::int32_t>(std::size_t);
template std::uint32_t* allocate_array<std::uint32_t>(std::size_t);
template std::uint64_t* allocate_array<std::uint64_t>(std::size_t);

}  // namespace tarvo
