/*
 * Turns the state of a test into bytes and back, and replaces the file on disk in one step. A save
 * streams header, words and CRC into a temporary file in the same directory, then flushes it,
 * renames it and flushes the directory, in that order. A read checks type, tag, version, header
 * and exact size before it touches the words, then the CRC, then the ranges of fields and words.
 * Both directions run the checksum over the same bytes in the same order, so a change of layout
 * has to be made on both sides.
 */
#include "driver/checkpoint_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/shown_argument.h"
#include "layout/words.h"

namespace tarvo {

void (*save_seam)(save_moment) = nullptr;

namespace {

// Eight characters without a terminating zero, so sizeof tag is exactly the number of bytes copied
// and compared.
constexpr char tag[8] = {'T', 'A', 'R', 'V', 'O', 'C', 'K', 'P'};
constexpr std::uint32_t format_version = 2;
// Version 1 files (a Lucas-Lehmer test from shift 0) are read too.
constexpr std::uint32_t first_version = 1;
// 48 is the tag (8), four 32-bit fields (16) and three 64-bit ones (24); version 2 adds four more
// 32-bit fields, which makes 64.
constexpr std::size_t first_header_bytes = 48;
constexpr std::size_t header_bytes = 64;
constexpr std::size_t checksum_bytes = 4;
// Words are encoded and written this many at a time.
constexpr std::size_t chunk_words = 1 << 16;

// --- little-endian fields -------------------------------------------------

void put_u32(unsigned char* p, std::uint32_t v) {
  // Shifts give the same file whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put_u64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t get_u32(const unsigned char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint64_t get_u64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Copies the bits unchanged, so a word comes back from the file exactly, with no rounding through
// text.
std::uint64_t bits_of(double d) {
  std::uint64_t v;
  std::memcpy(&v, &d, sizeof v);
  return v;
}

double double_of(std::uint64_t v) {
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

// Goes to the file field by field, so padding does not matter; the order of the members does,
// since decode_header and write_state fill it by position.
struct header {
  std::uint32_t version;
  std::int32_t q, n;
  std::uint32_t kind;
  std::int64_t step, elapsed_microseconds;
  double largest_error;
  std::uint32_t start_shift, block_length, product_shift;
};

void encode_header(unsigned char* p, const header& h) {
  std::memcpy(p, tag, sizeof tag);
  put_u32(p + 8, h.version);
  put_u32(p + 12, static_cast<std::uint32_t>(h.q));
  put_u32(p + 16, static_cast<std::uint32_t>(h.n));
  put_u32(p + 20, h.kind);
  put_u64(p + 24, static_cast<std::uint64_t>(h.step));
  put_u64(p + 32, static_cast<std::uint64_t>(h.elapsed_microseconds));
  put_u64(p + 40, bits_of(h.largest_error));
  put_u32(p + 48, h.start_shift);
  put_u32(p + 52, h.block_length);
  put_u32(p + 56, h.product_shift);
  // The caller's buffer is uninitialised, and these four bytes are written and checksummed with
  // the rest, so they have to be set here.
  put_u32(p + 60, 0);
}

// The fields after the first 48 bytes only where `version` has them.
header decode_header(const unsigned char* p, std::uint32_t version) {
  header h{get_u32(p + 8),
           static_cast<std::int32_t>(get_u32(p + 12)),
           static_cast<std::int32_t>(get_u32(p + 16)),
           get_u32(p + 20),
           static_cast<std::int64_t>(get_u64(p + 24)),
           static_cast<std::int64_t>(get_u64(p + 32)),
           double_of(get_u64(p + 40)),
           0,
           0,
           0};
  // For a version 1 file the bytes from 48 on were not read into the buffer, so they must not be
  // looked at; the three fields stay 0.
  if (version != first_version) {
    h.start_shift = get_u32(p + 48);
    h.block_length = get_u32(p + 52);
    h.product_shift = get_u32(p + 56);
  }
  return h;
}

std::size_t header_bytes_of(std::uint32_t version) {
  return version == first_version ? first_header_bytes : header_bytes;
}

// With n = 1024 and a 64-byte head, a Lucas-Lehmer file has 64 + 8192 + 4 = 8260 bytes, a
// probable-prime one 64 + 16384 + 4 = 16452.
std::uint64_t file_bytes(std::size_t head, test_kind kind) {
  const std::uint64_t arrays = kind == test_kind::probable_prime ? 2 : 1;
  return head + 8 * arrays * static_cast<std::uint64_t>(n) + checksum_bytes;
}

// Continues a running checksum: the result of one call is the `crc` of the next, which gives the
// same value as one pass over all the bytes. The cast to uInt holds because callers pass at most
// one chunk, 512 KiB.
std::uint32_t crc_of(std::uint32_t crc, const unsigned char* p, std::size_t bytes) {
  return static_cast<std::uint32_t>(crc32(crc, p, static_cast<uInt>(bytes)));
}

// --- plain file operations --------------------------------------------------

bool read_fully(int fd, unsigned char* p, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t got = read(fd, p, bytes);
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 is the end of the file before all the bytes came, and counts as a failure like
    // an error does; a short read just goes round again.
    if (got <= 0) return false;
    p += got;
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_fully(int fd, const unsigned char* p, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t put = write(fd, p, bytes);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    p += put;
    bytes -= static_cast<std::size_t>(put);
  }
  return true;
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can be opened as a
// directory in each case.
std::string directory_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<std::size_t>(slash - path));
}

// A new file beside `path`, created exclusively under a name that no one
// chose before (mkostemp never opens an existing name).
int create_beside(const char* path, std::string* name) {
  *name = std::string(path) + ".tmp.XXXXXX";
  // mkostemp replaces the six X in place, so it needs a writable, zero-terminated copy; the name
  // it chose is then handed back to the caller, who has to remove or rename the file.
  std::vector<char> buffer(name->begin(), name->end());
  buffer.push_back('\0');
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  *name = buffer.data();
  return fd;
}

// Reads errno when called, so call it right after the failing operation, before a close or unlink
// can overwrite the reason.
std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_words(int fd, const double* words, std::uint32_t* crc) {
  std::vector<unsigned char> chunk(8 * chunk_words);
  for (std::size_t first = 0; first < static_cast<std::size_t>(n); first += chunk_words) {
    // The last chunk may be short: n = 100000 goes out as 65536 and then 34464 words. The buffer
    // keeps one size however large n is.
    const std::size_t count = std::min(chunk_words, static_cast<std::size_t>(n) - first);
    for (std::size_t j = 0; j < count; ++j) put_u64(&chunk[8 * j], bits_of(words[first + j]));
    *crc = crc_of(*crc, chunk.data(), 8 * count);
    if (!write_fully(fd, chunk.data(), 8 * count)) return false;
  }
  return true;
}

bool write_state(int fd, const checkpoint_state& state) {
  const bool prp = state.kind == test_kind::probable_prime;
  unsigned char head[header_bytes];
  encode_header(head, {format_version, state.q, n, static_cast<std::uint32_t>(state.kind),
                       state.step, state.elapsed_microseconds, state.largest_error,
                       static_cast<std::uint32_t>(state.start_shift),
                       prp ? static_cast<std::uint32_t>(state.product.block_length) : 0,
                       prp ? static_cast<std::uint32_t>(state.product.shift) : 0});
  // crc32 with a null buffer returns zlib's starting value. The sum then takes in the head, the
  // words and the product, in file order, but not the tail that holds it.
  std::uint32_t crc = crc_of(crc32(0, nullptr, 0), head, header_bytes);
  if (!write_fully(fd, head, header_bytes)) return false;
  if (!write_words(fd, state.words, &crc)) return false;
  if (prp && !write_words(fd, state.product.words, &crc)) return false;
  unsigned char tail[checksum_bytes];
  put_u32(tail, crc);
  return write_fully(fd, tail, checksum_bytes);
}

bool sync_directory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  // close may change errno, so the reason of a failed fsync is kept across it for the caller's
  // message.
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

// --- validation -------------------------------------------------------------

// Balanced, as a step leaves a word; the word of the step's subtraction may
// hold that much less (word 0 2 less, unshifted).
bool word_in_range(double v, std::int32_t j, std::int32_t r, word_term taken) {
  // If the base is 524288, a word may lie from -262144 to 262144, both included; where `taken`
  // names this word with value 2, the lower end is -262146. A NaN fails the comparisons and is out
  // of range, and the floor test turns away fractions.
  const double half = word_base(j, r) * 0.5;
  const double lowest = j == taken.word ? -half - taken.value : -half;
  return v >= lowest && v <= half && v == std::floor(v);
}

// The first word out of its range, or -1.
std::int32_t word_out_of_range(const double* words, word_term taken) {
  // r starts at 0 and moves on in step with j, so the words have to be visited in order from word
  // 0.
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    if (!word_in_range(words[j], j, r, taken)) return j;
    r = (r + b) & nm;
  }
  return -1;
}

// Fills `words` as it goes, before the checksum can be compared, so after a failure the array may
// hold part of a bad file.
bool read_words(int fd, double* words, std::uint32_t* crc) {
  std::vector<unsigned char> chunk(8 * chunk_words);
  for (std::size_t first = 0; first < static_cast<std::size_t>(n); first += chunk_words) {
    const std::size_t count = std::min(chunk_words, static_cast<std::size_t>(n) - first);
    if (!read_fully(fd, chunk.data(), 8 * count)) return false;
    *crc = crc_of(*crc, chunk.data(), 8 * count);
    for (std::size_t j = 0; j < count; ++j) words[first + j] = double_of(get_u64(&chunk[8 * j]));
  }
  return true;
}

const char* test_name(std::uint32_t kind) {
  return kind == static_cast<std::uint32_t>(test_kind::probable_prime) ? "probable-prime test"
                                                                        : "Lucas-Lehmer test";
}

std::string number(std::int64_t v) { return std::to_string(v); }

}  // namespace

std::uint64_t checkpoint_bytes(test_kind kind) { return file_bytes(header_bytes, kind); }

// Use `words` and the product's words only when the result is `loaded`: a refusal by checksum or
// range comes after they were overwritten. product->block_length is an input, and product->shift
// is set only once all checks have passed.
checkpoint_reading read_checkpoint(const char* path, std::int32_t q, test_kind kind, double* words,
                                   product_state* product) {
  checkpoint_reading reading{checkpoint_found::refused, "", 0, 0, 0.0, 0};
  const std::string name = "tarvo: checkpoint file " + shown_argument(path);
  auto refuse = [&](const std::string& why) {
    reading.message = name + " " + why;
    return reading;
  };
  // Never through a symbolic link, and without waiting on a pipe or device.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // No file is the normal case of a test not yet saved, so it is kept apart from a refusal and
    // carries no message.
    if (errno == ENOENT) return {checkpoint_found::none, "", 0, 0, 0.0, 0};
    if (errno == ELOOP) return refuse("is a symbolic link, not a regular file");
    return refuse(failure("cannot be read"));
  }
  struct closer {
    int fd;
    ~closer() { close(fd); }
  } closing{fd};
  // Asks about the open descriptor, not the path, so the file checked is the one read even if the
  // name is replaced meanwhile.
  struct stat info {};
  if (fstat(fd, &info) != 0) return refuse(failure("cannot be read"));
  if (!S_ISREG(info.st_mode)) return refuse("is not a regular file");

  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  auto sizes = [&](std::uint64_t expected) {
    return " (" + number(static_cast<std::int64_t>(size)) + " bytes; one for 2^" + number(q) +
           "-1 has " + number(static_cast<std::int64_t>(expected)) + ")";
  };
  unsigned char head[header_bytes];
  // A file shorter than 48 bytes is read as far as it goes, so that 20 bytes starting with the tag
  // are reported as truncated, but 5 bytes as no checkpoint.
  std::size_t head_bytes = size < first_header_bytes ? static_cast<std::size_t>(size)
                                                     : first_header_bytes;
  if (!read_fully(fd, head, head_bytes)) return refuse(failure("cannot be read"));
  if (head_bytes < sizeof tag || std::memcmp(head, tag, sizeof tag) != 0) {
    return refuse("is not a tarvo checkpoint");
  }
  if (head_bytes < first_header_bytes) return refuse("is truncated" + sizes(checkpoint_bytes(kind)));
  const std::uint32_t version = get_u32(head + 8);
  if (version != format_version && version != first_version) {
    return refuse("has format version " + number(version) + ", which this tarvo does not read");
  }
  const std::size_t whole_head = header_bytes_of(version);
  if (size < whole_head) return refuse("is truncated" + sizes(file_bytes(whole_head, kind)));
  // Fetches the 16 further bytes of version 2; for version 1 the count is 0 and nothing is read.
  if (!read_fully(fd, head + head_bytes, whole_head - head_bytes)) {
    return refuse(failure("cannot be read"));
  }
  head_bytes = whole_head;
  const header h = decode_header(head, version);
  // The header is compared before the checksum is known, so a file of another test gets a message
  // of its own without its words being read.
  if (h.q != q) {
    return refuse("holds a test of 2^" + number(h.q) + "-1, not of 2^" + number(q) + "-1");
  }
  if (h.kind != static_cast<std::uint32_t>(test_kind::lucas_lehmer) &&
      h.kind != static_cast<std::uint32_t>(test_kind::probable_prime)) {
    return refuse("holds a test of a kind this tarvo does not know (" + number(h.kind) + ")");
  }
  if (h.kind != static_cast<std::uint32_t>(kind)) {
    return refuse(std::string("holds a ") + test_name(h.kind) + ", not a " +
                  test_name(static_cast<std::uint32_t>(kind)));
  }
  if (h.n != n) {
    return refuse("was made with a transform of " + number(h.n) + " words; this tarvo uses " +
                  number(n) + " for 2^" + number(q) + "-1");
  }
  // Uses the head size of the file's own version, so a version 1 file is measured against 48 bytes
  // of head, not 64.
  const std::uint64_t expected = file_bytes(head_bytes, kind);
  if (size < expected) return refuse("is truncated" + sizes(expected));
  if (size > expected) return refuse("is longer than a checkpoint" + sizes(expected));

  const bool prp = kind == test_kind::probable_prime;
  std::uint32_t crc = crc_of(crc32(0, nullptr, 0), head, head_bytes);
  if (!read_words(fd, words, &crc)) return refuse(failure("cannot be read"));
  if (prp && !read_words(fd, product->words, &crc)) return refuse(failure("cannot be read"));
  unsigned char tail[checksum_bytes];
  if (!read_fully(fd, tail, checksum_bytes)) return refuse(failure("cannot be read"));
  if (get_u32(tail) != crc) return refuse("fails its checksum: the file is damaged");

  // A Lucas-Lehmer test of 2^q - 1 has q - 2 steps, a probable-prime test here q: for q = 7 the
  // last step is 5 or 7. The error's test is written as a negated range so that a NaN is refused
  // too.
  const std::int64_t steps = prp ? q : static_cast<std::int64_t>(q) - 2;
  if (h.step < 1 || h.step > steps || h.elapsed_microseconds < 0 ||
      !(h.largest_error >= 0.0 && h.largest_error < 0.5)) {
    return refuse("holds a step, time or error that no test of 2^" + number(q) + "-1 reaches");
  }
  // Compared as unsigned, before the casts to signed below, so a value too large for an int32 is
  // refused instead of turning negative.
  if (h.start_shift >= static_cast<std::uint32_t>(q) ||
      (prp && (h.block_length != static_cast<std::uint32_t>(product->block_length) ||
               h.product_shift >= static_cast<std::uint32_t>(q)))) {
    return refuse("holds a shift or block length that no test of 2^" + number(q) +
                  "-1 here has");
  }
  const std::int32_t start_shift = static_cast<std::int32_t>(h.start_shift);
  // The Lucas-Lehmer step's subtraction of 2, at the shift the step left.
  const word_term taken =
      prp ? word_term{0, 0.0}
          : power_of_two_term((shift_after(start_shift, h.step, q) + 1) % q, q);
  // Subtracting 2 at shift s takes away 2^(s+1), and modulo 2^q - 1 exponents wrap at q: for s = q
  // - 1 the term is 2^0. A probable-prime test passes a term of 0, which widens no word's range.
  const std::int32_t j = word_out_of_range(words, taken);
  if (j >= 0) return refuse("holds word " + number(j) + " outside its balanced range");
  if (prp) {
    const std::int32_t k = word_out_of_range(product->words, {0, 0.0});
    if (k >= 0) return refuse("holds product word " + number(k) + " outside its balanced range");
    product->shift = static_cast<std::int32_t>(h.product_shift);
  }
  return {checkpoint_found::loaded, "",         h.step, h.elapsed_microseconds, h.largest_error,
          start_shift};
}

std::string save_checkpoint(const char* path, const checkpoint_state& state) {
  std::string temporary;
  const int fd = create_beside(path, &temporary);
  if (fd < 0) return failure("cannot create a file beside it");
  std::string problem;
  // `problem` keeps the first failure, and each later step runs only while it is empty. The fsync
  // has to come before the rename, or a crash could leave the name on a file whose data never
  // reached the disk.
  if (!write_state(fd, state)) {
    problem = failure("cannot write");
  } else if (fsync(fd) != 0) {
    problem = failure("cannot flush to disk");
  }
  // close runs in either case, to free the descriptor; it may report a delayed write error, so its
  // result counts before the rename.
  if (close(fd) != 0 && problem.empty()) problem = failure("cannot write");
  if (problem.empty() && save_seam) save_seam(save_moment::written);
  if (problem.empty() && rename(temporary.c_str(), path) != 0) {
    problem = failure("cannot rename the new file over it");
  }
  if (!problem.empty()) {
    unlink(temporary.c_str());
    return problem;
  }
  if (save_seam) save_seam(save_moment::renamed);
  // The rename is whole only once the directory is on disk too.
  if (!sync_directory(directory_of(path))) return failure("cannot flush its directory to disk");
  return "";
}

// Tries it by creating and removing a real temporary file, the same way a save does; the file at
// `path` itself is not touched.
std::string check_checkpoint_directory(const char* path) {
  std::string temporary;
  const int fd = create_beside(path, &temporary);
  if (fd < 0) return failure("cannot create a file beside it");
  close(fd);
  unlink(temporary.c_str());
  return "";
}

}  // namespace tarvo
