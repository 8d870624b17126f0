// The checkpoint file: the state of a test, saved so that a crash at any
// moment, also during a save, leaves either the previous or the new state
// whole, and read back only when it holds exactly this test.
//
// Layout, little-endian: the tag "TARVOCKP", format version (u32), q (i32),
// n (i32), 4 bytes of zero, the step reached (i64), the steps' time so far
// in microseconds (i64), the largest rounding error so far (f64), the n
// words in their own order as the step left them (f64 each), and the CRC-32
// of everything before it (u32).
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

struct checkpoint_state {
  std::int32_t q;
  std::int64_t step;
  std::int64_t elapsed_microseconds;
  double largest_error;
  const double* words;  // n words, own order
};

// The file's size for the current transform length.
std::uint64_t checkpoint_bytes();

enum class checkpoint_found { none, loaded, refused };

struct checkpoint_reading {
  checkpoint_found found;
  std::string message;  // why it was refused
  std::int64_t step;    // when loaded
  std::int64_t elapsed_microseconds;
  double largest_error;
};

// Reads the checkpoint of 2^q - 1 at `path` into `words` (n doubles) under
// the current layout. The file is only read, never changed; no file at all
// is `none`.
checkpoint_reading read_checkpoint(const char* path, std::int32_t q, double* words);

// Writes the state to a new file beside `path` and renames it over `path`.
// Returns "" or what went wrong; `path` is then left as it was.
std::string save_checkpoint(const char* path, const checkpoint_state& state);

// Whether a save beside `path` can create its file: "" or why not.
std::string check_checkpoint_directory(const char* path);

// Tests only: called during every save at these moments, so that a test can
// stop the process there. Null in the command.
enum class save_moment { written, renamed };
extern void (*save_seam)(save_moment moment);

}  // namespace tarvo
