/*
 * Makes starting residues, records each step of a run as its error and words, and compares records
 * bit by bit. Residues take their size from tarvo::n, so a run must be set up before one is made.
 * Plain runs set themselves up and are kept in memory by case. A file of digests is tried first,
 * and the plain run is computed only when that does not match, to find the step that differs.
 */
#include "support/runs.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "engine/engine.h"
#include "layout/words.h"

namespace tarvo_test {

// Bits tell -0.0 from 0.0 and let identical NaNs match, unlike == on doubles.
std::uint64_t bits_of(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// `a` sets the loop, so `b` must be at least as long.
int first_difference(const words& a, const words& b) {
  for (std::size_t j = 0; j < a.size(); ++j) {
    if (bits_of(a[j]) != bits_of(b[j])) return static_cast<int>(j);
  }
  return -1;
}

words random_residue(std::mt19937_64& rng) {
  words x(tarvo::n);
  std::int32_t r = 0;
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    const auto half = static_cast<std::int64_t>(tarvo::word_base(j, r) * 0.5);
    x[j] = static_cast<double>(std::uniform_int_distribution<std::int64_t>(-half, half)(rng));
    // Keeps r at b * j under the mask nm by addition; half_base gets the same value from j
    // directly.
    r = (r + tarvo::b) & tarvo::nm;
  }
  return x;
}

namespace {

double half_base(std::int32_t j) {
  return tarvo::word_base(j, static_cast<std::int32_t>((static_cast<std::int64_t>(tarvo::b) * j) &
                                                       tarvo::nm)) *
         0.5;
}

}  // namespace

words residue_with_edge_words(std::mt19937_64& rng) {
  words x = random_residue(rng);
  for (std::int32_t j = 0; j < tarvo::n; ++j) {
    // Words 0 to 2, the last three and each 61st (0, 61, 122) become plus or minus half their
    // base, the sign drawn from rng.
    if (j < 3 || j >= tarvo::n - 3 || j % 61 == 0) x[j] = rng() % 2 ? half_base(j) : -half_base(j);
  }
  return x;
}

words residue_at_the_edge(int sign) {
  words x(tarvo::n);
  for (std::int32_t j = 0; j < tarvo::n; ++j) x[j] = sign * half_base(j);
  return x;
}

std::ostream& operator<<(std::ostream& out, const run_case& c) {
  return out << "q=" << c.q << (c.from_four ? " from 4, " : " from random, ") << c.steps
             << " steps";
}

words starting_residue(const run_case& c) {
  words x(tarvo::n, 0.0);
  if (c.from_four) {
    x[0] = 4.0;
  } else {
    std::mt19937_64 rng(static_cast<std::uint64_t>(c.q));
    x = random_residue(rng);
  }
  return x;
}

run_record record_engine_run(const run_case& c, const tarvo::engine& e,
                             const std::function<void(int)>& before_step) {
  words x = starting_residue(c);
  run_record record;
  e.hold(x.data());
  // Zero steps stands for the full q - 2, so q = 7 gives 5.
  const int steps = c.steps ? c.steps : c.q - 2;
  for (int i = 0; i < steps; ++i) {
    if (before_step) before_step(i);
    const double err = e.step();
    words now(tarvo::n);
    e.read(now.data());
    record.errors.push_back(err);
    record.residues.push_back(now);
    // The negated form stops on a NaN error too; the step that stops the run is already recorded.
    if (!(err < 0.5)) break;
  }
  e.release();
  // release must leave the last words in x, the array given to hold. back() needs at least one
  // recorded step.
  EXPECT_EQ(first_difference(x, record.residues.back()), -1) << c << ": released words";
  return record;
}

namespace {

run_record record_plain_run(const run_case& c) {
  // Forced before set_up_run, which picks the engine, and lifted afterwards so that later set-ups
  // choose freely.
  tarvo::force_plain_engine(true);
  const tarvo::engine& e = tarvo::set_up_run(c.q);
  run_record record = record_engine_run(c, e);
  tarvo::tear_down_run();
  tarvo::force_plain_engine(false);
  return record;
}

}  // namespace

const run_record& plain_run(const run_case& c) {
  // Each case runs once per process. A map's elements stay in place as others are added, so
  // returned references remain valid.
  static std::map<std::tuple<std::int32_t, bool, int>, run_record> done;
  const auto key = std::make_tuple(c.q, c.from_four, c.steps);
  auto found = done.find(key);
  if (found == done.end()) found = done.emplace(key, record_plain_run(c)).first;
  return found->second;
}

run_record record_run(const run_case& c, const std::function<double(double*)>& step) {
  words x = starting_residue(c);
  run_record record;
  const int steps = c.steps ? c.steps : c.q - 2;
  for (int i = 0; i < steps; ++i) {
    const double err = step(x.data());
    // `step` changes x in place without the - 2 of the recurrence, which is taken from word 0
    // here.
    x[0] -= 2.0;
    record.errors.push_back(err);
    record.residues.push_back(x);
    if (!(err < 0.5)) break;
  }
  return record;
}

void expect_same_run(const run_record& got, const run_record& plain) {
  // Sizes are checked first because the loop indexes both records by the plain one's.
  ASSERT_EQ(got.errors.size(), plain.errors.size());
  for (std::size_t i = 0; i < plain.errors.size(); ++i) {
    ASSERT_EQ(bits_of(got.errors[i]), bits_of(plain.errors[i]))
        << "step " << i + 1 << ": " << got.errors[i] << " vs " << plain.errors[i];
    ASSERT_EQ(first_difference(got.residues[i], plain.residues[i]), -1) << "step " << i + 1;
  }
}

bool run_digest::operator==(const run_digest& other) const {
  return errors == other.errors && crcs == other.crcs;
}

run_digest digest_of(const run_record& record) {
  run_digest digest;
  for (const double err : record.errors) digest.errors.push_back(bits_of(err));
  for (const words& x : record.residues) {
    const auto* bytes = reinterpret_cast<const Bytef*>(x.data());
    const auto size = static_cast<uInt>(x.size() * sizeof(double));
    // The CRC covers the raw bytes of the doubles, so even a changed zero sign alters it.
    digest.crcs.push_back(crc32(crc32(0L, Z_NULL, 0), bytes, size));
  }
  return digest;
}

namespace {

// One case a line: q, from_four, steps, then each step's error bits and
// words' CRC-32, in hex.
std::string digest_line(const run_case& c, const run_digest& digest) {
  std::ostringstream line;
  // The three case fields are decimal, and hex starts after them; read_plain_digest switches at
  // the same point.
  line << c.q << ' ' << c.from_four << ' ' << c.steps << std::hex;
  for (std::size_t i = 0; i < digest.errors.size(); ++i) {
    line << ' ' << digest.errors[i] << ' ' << digest.crcs[i];
  }
  return line.str();
}

// The digest of c's plain run from the file, if the file holds it.
bool read_plain_digest(const std::string& path, const run_case& c, run_digest& digest) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    run_case found{};
    // A line without the three case fields ends the search, even if the case comes later.
    if (!(fields >> found.q >> found.from_four >> found.steps)) return false;
    if (found.q != c.q || found.from_four != c.from_four || found.steps != c.steps) continue;
    digest = run_digest();
    std::uint64_t err = 0, crc = 0;
    while (fields >> std::hex >> err >> crc) {
      digest.errors.push_back(err);
      digest.crcs.push_back(crc);
    }
    // eof() is false if the loop stopped at a field that is not a hex number.
    return fields.eof() && !digest.errors.empty();
  }
  return false;
}

}  // namespace

bool write_plain_digests(const std::vector<run_case>& cases) {
  const std::string path = TARVO_PLAIN_DIGESTS, temporary = path + ".tmp";
  {
    // The inner scope closes the stream before the rename, and a failed write leaves the old
    // digests in place.
    std::ofstream out(temporary, std::ios::trunc);
    for (const run_case& c : cases) out << digest_line(c, digest_of(record_plain_run(c))) << '\n';
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

void expect_same_as_plain_run(const run_record& got, const run_case& c) {
  run_digest plain;
  if (read_plain_digest(TARVO_PLAIN_DIGESTS, c, plain) && digest_of(got) == plain) return;
  expect_same_run(got, plain_run(c));
  // Here `got` agrees with a fresh plain run, so the digest that was read is the odd one out.
  // HasFailure covers the whole current test, so an earlier failure silences this message too.
  if (!plain.errors.empty() && !testing::Test::HasFailure()) {
    ADD_FAILURE() << TARVO_PLAIN_DIGESTS << " disagrees with the plain run of " << c;
  }
}

// Sets up and tears down a run of its own, so call it between runs.
bool fast_engine_chosen() {
  const bool fast = tarvo::set_up_run(5).kind == tarvo::engine_kind::fast;
  tarvo::tear_down_run();
  return fast;
}

}  // namespace tarvo_test
