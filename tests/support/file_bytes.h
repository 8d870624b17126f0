// Changes to the bytes of a checkpoint file, for tests of what its reading
// refuses and accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo_test {

// Little-endian fields at byte `at`.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t v);
void put_u64(std::string& bytes, std::size_t at, std::uint64_t v);

// The checksum made right again after a change, so that the change itself
// is what the reading meets.
std::string with_checksum(std::string bytes);

}  // namespace tarvo_test
