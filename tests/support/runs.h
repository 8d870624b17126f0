// Whole runs of squaring steps, recorded step by step, for comparing engines
// and paths bit for bit.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

#include "engine/engine.h"

namespace tarvo_test {

using words = std::vector<double>;

std::uint64_t bits_of(double v);

// The first word whose bits differ, or -1.
int first_difference(const words& a, const words& b);

// A balanced residue with uniformly random digits, for the current layout.
words random_residue(std::mt19937_64& rng);

// The same with words at the ends of their balanced range, +-half their base:
// the three lowest and three highest words (where the carries wrap) and
// every 61st, each of a random sign.
words residue_with_edge_words(std::mt19937_64& rng);

// Every word at +half its base (sign +1) or -half (sign -1): the largest
// products, exact only on the shortest lengths.
words residue_at_the_edge(int sign);

// Every step of a run as the command makes it: the error and the words after
// the subtraction of 2. It stops where the command's "err<0.5" would.
struct run_record {
  std::vector<double> errors;
  std::vector<words> residues;
};

struct run_case {
  std::int32_t q;
  bool from_four;  // otherwise from a random full residue
  int steps;       // 0: all q - 2
};

std::ostream& operator<<(std::ostream& out, const run_case& c);

// 4, or a random full residue; after the set-up for c.q.
words starting_residue(const run_case& c);

// The run of c with the plain engine forced, computed once per case.
const run_record& plain_run(const run_case& c);

// After set_up_run(c.q): the steps of c through the engine interface, as
// the command runs them, each read back in the words' own order;
// before_step(i), where given, before step i.
run_record record_engine_run(const run_case& c, const tarvo::engine& e,
                             const std::function<void(int)>& before_step = {});

// After set_up_run(c.q): the steps of c, each a squaring by `step` on the
// words in their own order and then 2 less in word 0.
run_record record_run(const run_case& c, const std::function<double(double*)>& step);

void expect_same_run(const run_record& got, const run_record& plain);

// A run in brief: each step's error bits and the CRC-32 of its words' bits.
struct run_digest {
  std::vector<std::uint64_t> errors, crcs;
  bool operator==(const run_digest& other) const;
};

run_digest digest_of(const run_record& record);

// Writes the digests of the plain runs of `cases` to the file of plain
// digests (below), through a temporary file renamed over it, so that the
// tests that compare with them need not each run them again; false where it
// cannot.
bool write_plain_digests(const std::vector<run_case>& cases);

// As expect_same_run(got, plain_run(c)), but where the file of plain digests
// (TARVO_PLAIN_DIGESTS, written by a fixture before the tests) holds c, a
// run whose digest is the plain one's passes without the plain run; only
// where the digests differ is the plain run computed, to show the step and
// the word. A file that disagrees with the plain run fails the test too.
void expect_same_as_plain_run(const run_record& got, const run_case& c);

// Whether the set-up chooses the fast engine on this processor. A test of
// the command that needs a run of some length sizes it by this: the plain
// engine is several times slower, and slower still under an emulator.
bool fast_engine_chosen();

}  // namespace tarvo_test
