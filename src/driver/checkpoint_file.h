// The checkpoint file: the state of a test, saved so that a crash at any
// moment, also during a save, leaves either the previous or the new state
// whole, and read back only when it holds exactly this test.
//
// Layout, little-endian: the tag "TARVOCKP", format version (u32), q (i32),
// n (i32), the test (u32: 0 the Lucas-Lehmer test, 1 the probable-prime
// test), the step reached (i64), the steps' time so far in microseconds
// (i64), the largest rounding error so far (f64), the shift the test started
// from (u32), the block length L of the probable-prime test's check (u32, 0
// for the other), the product's shift (u32, 0 there too), 4 bytes of zero;
// the n words in their own order as the step left them (f64 each), for the
// probable-prime test then the n words of its check's product; and the CRC-32
// of everything before it (u32). Version 1 had neither the test (its 4 bytes
// were zero) nor the 16 bytes after the error, nor the product: a
// Lucas-Lehmer test from shift 0.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

enum class test_kind : std::uint32_t { lucas_lehmer = 0, probable_prime = 1 };

// What the probable-prime test's check keeps beside the residue.
struct product_state {
  std::int32_t block_length;
  std::int32_t shift;    // the product holds d 2^shift
  double* words;         // n words, own order
};

struct checkpoint_state {
  std::int32_t q;
  test_kind kind;
  std::int64_t step;
  std::int64_t elapsed_microseconds;
  double largest_error;
  std::int32_t start_shift;
  const double* words;  // n words, own order
  product_state product;  // the probable-prime test's
};

// The file's size for the current transform length.
std::uint64_t checkpoint_bytes(test_kind kind);

enum class checkpoint_found { none, loaded, refused };

struct checkpoint_reading {
  checkpoint_found found;
  std::string message;  // why it was refused
  std::int64_t step;    // when loaded
  std::int64_t elapsed_microseconds;
  double largest_error;
  std::int32_t start_shift;
};

// Reads the checkpoint of the test `kind` of 2^q - 1 at `path` into `words`
// (n doubles) under the current layout, and for the probable-prime test its
// product into `product` (its words there, n doubles; the block length
// expected in it). The file is only read, never changed; no file at all is
// `none`.
checkpoint_reading read_checkpoint(const char* path, std::int32_t q, test_kind kind, double* words,
                                   product_state* product);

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
