/*
 * Writes integers over existing bytes of a string, lowest byte first, and uses that to renew a
 * trailing CRC-32.
 */
#include "support/file_bytes.h"

#include <zlib.h>

namespace tarvo_test {

void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

void put_u64(std::string& bytes, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

std::string with_checksum(std::string bytes) {
  // The last four bytes hold the checksum and are not covered by it, so at least four must exist.
  const std::size_t body = bytes.size() - 4;
  put_u32(bytes, body,
          static_cast<std::uint32_t>(
              crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(body))));
  return bytes;
}

}  // namespace tarvo_test
