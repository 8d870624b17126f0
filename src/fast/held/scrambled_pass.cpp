// The linear passes of a step on words held in the transform's order: the
// rounding, the digit chains and the balancing of fast_linear_passes, with
// the same words and the same error, in place on the transform's output.
// Blocks of rows are repaired as the pass in the words' own order repairs
// its blocks, one lane at a time; the starts of the segments' ranges of
// rows are settled in parts as the parts they wait for end, and the carry
// changes that cross them run up at the end; where the pass must decline it
// says so and the step is retaken (DESIGN.md, section 4).
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "base/runner.h"
#include "fast/held/held.h"
#include "fast/held/scrambled.h"
#include "fast/linear/balance_words.h"
#include "fast/linear/rounding_words.h"
#include "fast/plan.h"
#include "fast/word_tables.h"

namespace tarvo {

namespace {

using namespace fast_scrambled;
using fast_balance::balance;
using fast_balance::balances;

// One lane of a block as redo_word sees a block of words.
struct lane_view {
  row_block& b;
  std::int32_t l;
  double& maxerr;
  bool& failed;
  bool& maybe_beyond;
  bool& any_unsettled;

  // The errors of the words of a range's first block, but for the
  // residue's own start, count only once the range's lead-in proves right.
  lane_view(row_block& block, std::int32_t lane)
      : lane_view(block, lane,
                  block.first_of_range() && !(block.first_row == 0 && lane == lane_of(0))
                      ? block.first_errors[lane]
                      : block.maxerr) {}

  lane_view(row_block& block, std::int32_t lane, double& errors)
      : b(block),
        l(lane),
        maxerr(errors),
        failed(block.failed),
        maybe_beyond(block.maybe_beyond),
        any_unsettled(block.any_unsettled) {}

  std::uint64_t& of(std::int32_t k) { return b.of(l, k); }
  double unrounded_of(std::int32_t k) const { return b.unrounded[lanes * k + l]; }
};

// Word j at permute[j]: the words in their own order, for the plain steps.
struct scrambled_words {
  double* z;
  double& operator[](std::int32_t j) const { return z[permute[j]]; }
};

// From row k of lane l, with the words below plain, the words the plain way
// until three in a row come out as the lanes had them, past `at_least` (or
// the block ends); returns the row after the last one redone.
std::int32_t rerun_lane(double* z, row_block& b, std::int32_t l, std::int32_t k,
                        std::int32_t at_least) {
  lane_view lane(b, l);
  std::int32_t agreed = 0;
  for (; k < block_rows; ++k) {
    const std::int32_t row = b.first_row + k;
    const std::uint64_t lane_chain = lane.of(k);
    const std::uint64_t chain =
        fast_rounding::redo_word<true>(z[row_lines[row] + l], word_index(l, row), k, lane);
    agreed = chain == lane_chain ? agreed + 1 : 0;
    if (agreed >= 3 && k + 1 >= at_least) return k + 1;
  }
  return block_rows;
}

// Bit k set where lane l's word of row k lies outside its range.
std::uint32_t out_of_range(const double* z, const row_block& b, std::int32_t l,
                           const balances& w) {
  std::uint32_t mask = 0;
  for (std::int32_t k = 0; k < block_rows; ++k) {
    const std::int32_t row = b.first_row + k;
    const double half = w.of(word_index(l, row)).half;
    const double v = z[row_lines[row] + l];
    if (v >= half || v < -half) mask |= std::uint32_t{1} << k;
  }
  return mask;
}

// correct_guessed_carries over lane l of the block from row k: the words in
// `unsettled` and those that a change reaches; returns the change left.
std::int32_t correct_lane(double* z, const row_block& b, std::int32_t l, std::int32_t k,
                          std::uint32_t unsettled, std::int32_t change, const balances& w) {
  const scrambled_words words{z};
  for (; k < block_rows; ++k) {
    if (change == 0) {
      unsettled &= ~std::uint32_t{0} << k;
      if (unsettled == 0) return 0;
      k = __builtin_ctz(unsettled);
    }
    change = fast_balance::take_change(words, word_index(l, b.first_row + k), change, w);
  }
  return change;
}

// Whether some word that may fail the check is one that the pass cannot
// take: of safe_limit or more, or not a number.
bool too_large(const row_block& b, const std::uint32_t* may_fail) {
  for (std::int32_t l = 0; l < lanes; ++l) {
    for (std::uint32_t left = may_fail[l]; left != 0; left &= left - 1) {
      if (!(std::fabs(b.unrounded[lanes * __builtin_ctz(left) + l]) < b.safe)) return true;
    }
  }
  return false;
}

// Whether lane l's last three chains differ from `lanes_had`.
bool last_chains_differ(row_block& b, std::int32_t l, const std::uint64_t* lanes_had) {
  for (std::int32_t t = 0; t < 3; ++t) {
    if (b.of(l, block_rows - 3 + t) != lanes_had[t]) return true;
  }
  return false;
}

// The block's lanes put right, one after the other: the first words of the
// residue (which keep their digits and give word 3 no carry), every word
// that may fail the check, and the guessed carries. Returns the lanes whose
// last chains now differ from the lanes' own (bit l for lane l); sets
// b.failed for a word the pass cannot take.
std::uint64_t repair_block(double* z, row_block& b, rare_lanes rare, const balances& w) {
  std::uint32_t may_fail[lanes] = {};
  if (rare.may_fail != 0) fast::plan.rows->words_that_may_fail(b, rare.may_fail, may_fail);
  if (too_large(b, may_fail)) {
    b.failed = true;
    return 0;
  }
  std::uint64_t changed_chains = 0;
  for (std::int32_t l = b.first_lane(); l < b.end_lane(); ++l) {
    const bool residue_start = b.first_row == 0 && l == lane_of(0);
    const bool out_of_its_range = ((rare.unsettled >> l) & 1) != 0;
    if (may_fail[l] == 0 && !out_of_its_range && !residue_start && b.change[l] == 0) continue;
    b.any_unsettled = false;
    std::uint64_t lanes_had[3];
    for (std::int32_t t = 0; t < 3; ++t) lanes_had[t] = b.of(l, block_rows - 3 + t);
    std::int32_t plain = 0;
    if (residue_start) plain = rerun_lane(z, b, l, 0, 4);
    for (std::uint32_t left = may_fail[l]; left != 0; left &= left - 1) {
      const std::int32_t k = __builtin_ctz(left);
      if (k >= plain) plain = rerun_lane(z, b, l, k, 0);
    }
    if (plain == block_rows && last_chains_differ(b, l, lanes_had)) {
      changed_chains |= std::uint64_t{1} << l;
    }
    const bool unsettled = out_of_its_range || b.any_unsettled;
    if (unsettled || b.change[l] != 0) {
      const std::uint32_t marks = unsettled ? out_of_range(z, b, l, w) : 0;
      b.change[l] = correct_lane(z, b, l, residue_start ? 3 : 0, marks, b.change[l], w);
    }
  }
  return changed_chains;
}

bool any_change(const row_block& b) {
  for (std::int32_t change : b.change) {
    if (change != 0) return true;
  }
  return false;
}

// `count` objects of type T at byte `at` of room, default-initialized as
// new T[count] would make them: what the last pass left in their arrays
// stays, and every pass writes those arrays before it reads them.
template <class T>
T* made_in(double* room, std::size_t at, std::int32_t count) {
  static_assert(std::is_trivially_destructible_v<T>, "the room is reused without destroying");
  unsigned char* const p = reinterpret_cast<unsigned char*>(room) + at;
  for (std::int32_t i = 0; i < count; ++i) new (p + i * sizeof(T)) T;
  return std::launder(reinterpret_cast<T*>(p));
}

// Where each kind of object lies in the room of a pass cut in `ranges`
// ranges of `line_parts` parts: the lanes first, as their alignment is a
// cache line's, as the room's is.
struct room_layout {
  room_layout(std::int32_t ranges, std::int32_t line_parts)
      : parts_at(ranges * sizeof(row_lanes)),
        firsts_at(parts_at + ranges * line_parts * sizeof(row_block)),
        bytes(firsts_at + ranges * line_parts * sizeof(row_block)) {}
  static constexpr std::size_t states_at = 0;
  const std::size_t parts_at, firsts_at, bytes;
};
static_assert(sizeof(row_lanes) % alignof(row_block) == 0, "every object of the room is aligned");

// The room of one pass: a block of each part's work and its first block, and
// the lanes' chains of each range; and the cut of the pass, taken once for
// the threads that take its parts. The objects are made anew for each pass,
// range by range (make_range), before `states`, `parts` and `firsts` are
// set (made).
struct pass_room {
  pass_room(std::int32_t threads, double* room)
      : ranges(row_range_count(threads)),
        line_parts(line_part_count(threads)),
        layout(ranges, line_parts),
        space(room) {}

  // Range r's lanes, its parts' blocks and their first blocks, made anew:
  // the lanes, and its first part's block with the others following it.
  struct made_range {
    row_lanes& state;
    row_block* parts;
  };
  made_range make_range(std::int32_t r) {
    const std::size_t blocks = static_cast<std::size_t>(r) * line_parts * sizeof(row_block);
    row_lanes* const state = made_in<row_lanes>(space, layout.states_at + r * sizeof(row_lanes), 1);
    made_in<row_block>(space, layout.firsts_at + blocks, line_parts);
    return {*state, made_in<row_block>(space, layout.parts_at + blocks, line_parts)};
  }
  // The objects of a kind, from their first one, once they are made.
  template <class T>
  T* made_at(std::size_t at) const {
    return std::launder(reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(space) + at));
  }
  // Once every range is made.
  void made() {
    states = made_at<row_lanes>(layout.states_at);
    parts = made_at<row_block>(layout.parts_at);
    firsts = made_at<row_block>(layout.firsts_at);
  }

  std::int32_t lanes_per_part() const { return lanes / line_parts; }
  // The part that rounds lane l of range r, and keeps its chains and its
  // first block.
  std::int32_t part_of(std::int32_t r, std::int32_t l) const {
    return r * line_parts + l / lanes_per_part();
  }
  const row_block& holding(std::int32_t r, std::int32_t l) const { return parts[part_of(r, l)]; }

  const std::int32_t ranges, line_parts;
  const room_layout layout;
  double* const space;
  row_lanes* states = nullptr;
  row_block* parts = nullptr;
  row_block* firsts = nullptr;
};

// The ends of the lanes of one range of rows, for the settling of the
// range above: `ends`, the part that rounded lane `lane` of that range,
// holds its last chains.
struct range_end {
  const row_block& ends;
  std::int32_t lane;
};

// Whether lane l of a range began on the chains that the range below it
// (lane `below.lane` of `below.ends`) ended on (rows -3 to -1 after the last
// block).
bool lead_in_agrees(const row_block& ends, std::int32_t l, range_end below) {
  for (std::int32_t t = 0; t < 3; ++t) {
    if (ends.lead_in[lanes * t + l] != below.ends.chain[lanes * t + below.lane]) return false;
  }
  return true;
}

// Lane l's first block of a range the plain way, word by word, on the true
// chains of the range below, in `first`, the first block as it was left:
// every word and chain, its errors into maxerr. False where the block's last
// chains come out otherwise than those the lane went on from, or a word
// makes the pass fail.
bool redo_first_block(double* z, range_end below, row_block& first, std::int32_t l,
                      double& maxerr) {
  for (std::int32_t t = 0; t < 3; ++t) {
    first.of(l, t - 3) = below.ends.chain[lanes * t + below.lane];
  }
  std::uint64_t went_on[3];
  for (std::int32_t t = 0; t < 3; ++t) went_on[t] = first.of(l, block_rows - 3 + t);
  lane_view lane(first, l, maxerr);
  for (std::int32_t k = 0; k < block_rows; ++k) {
    const std::int32_t row = first.first_row + k;
    fast_rounding::redo_word<true>(z[row_lines[row] + l], word_index(l, row), k, lane);
  }
  return !first.failed && !first.maybe_beyond && !last_chains_differ(first, l, went_on);
}

bool part_failed(const row_block& b) { return b.failed || b.maybe_beyond; }

// What the settling of one part's range starts leaves: the part's errors
// and those its starts add, whether the pass must decline, and the carry
// change out of the top of each of its lanes' ranges but for what comes in
// at their starts (lane first_lane() + i at i). A cache line of its own, as
// the parts that write them end on several cores.
struct alignas(64) settled_starts {
  double maxerr;
  bool failed, any_change;
  std::int8_t change_out[lanes / 2];
};
static_assert(sizeof(settled_starts) == 64 && lanes / 2 >= lanes / most_line_parts,
              "a part's lanes' changes fit in its line, however many line parts");

// Which range starts wait for which parts. A part's starts (those of its
// lanes in its range, the residue's own start aside) wait for the part and
// for the one that ends the range below each of them: for a later range,
// the same lanes of the range below; for a segment's first range, the
// lanes of the segments below in the last range. The thread that ends the
// last of those parts settles them (settle_starts_of), so that no part
// waits for another and the pass joins no more often.
struct start_settling {
  explicit start_settling(const pass_room& room) {
    const std::int32_t count = room.ranges * room.line_parts;
    for (std::int32_t i = 0; i < count; ++i) feeds[i] = 0;
    for (std::int32_t t = 0; t < count; ++t) {
      const std::uint64_t parts = waits_for(room, t);
      waiting[t].store(__builtin_popcountll(parts), std::memory_order_relaxed);
      for (std::uint64_t left = parts; left != 0; left &= left - 1) {
        feeds[__builtin_ctzll(left)] |= std::uint64_t{1} << t;
      }
    }
  }

  // Bit i for each part that part t's starts wait for.
  static std::uint64_t waits_for(const pass_room& room, std::int32_t t) {
    const std::int32_t r = t / room.line_parts;
    std::uint64_t parts = std::uint64_t{1} << t;
    if (r > 0) return parts | std::uint64_t{1} << (t - room.line_parts);
    const std::int32_t first = (t % room.line_parts) * room.lanes_per_part();
    for (std::int32_t l = first; l < first + room.lanes_per_part(); ++l) {
      const std::int32_t s = segment_of(l);
      if (s > 0) parts |= std::uint64_t{1} << room.part_of(room.ranges - 1, lane_of(s - 1));
    }
    return parts;
  }

  // Part i has ended: settle(t) for each part t whose starts no longer wait.
  // The count down orders every write of the parts waited for before the
  // settling that reads them.
  template <class F>
  void part_ended(std::int32_t i, F&& settle) {
    for (std::uint64_t left = feeds[i]; left != 0; left &= left - 1) {
      const std::int32_t t = __builtin_ctzll(left);
      if (waiting[t].fetch_sub(1, std::memory_order_acq_rel) == 1) settle(t);
    }
  }

  std::atomic<std::int32_t> waiting[most_parts];
  std::uint64_t feeds[most_parts];  // bit t for each part t that waits for part i
  settled_starts settled[most_parts];
};

// Part t's starts, once the parts they wait for have ended. Where a lane's
// lead-in was right, its first block's errors count; where it was wrong,
// the first block is redone from the kept copy on the true chains below and
// put in range, and what that moves the carry out of the block by runs on
// up the range. Neither depends on the carry change coming in at the start,
// which changes_through runs up afterwards, in the words' order: the words
// are exact integers whose balanced digits the changes reach in any order.
// The part's own errors, and its lanes', go into its maxerr too.
void settle_starts_of(double* z, const pass_room& room, std::int32_t t, const balances& w,
                      start_settling& settling) {
  const scrambled_words words{z};
  const std::int32_t ranges = room.ranges, r = t / room.line_parts;
  const std::int32_t range_rows = n / lanes / ranges;
  const row_block& own = room.parts[t];
  settled_starts& done = settling.settled[t];
  done.maxerr = own.maxerr;
  done.failed = false;
  done.any_change = false;
  for (std::uint64_t left = start_settling::waits_for(room, t); left != 0; left &= left - 1) {
    done.failed |= part_failed(room.parts[__builtin_ctzll(left)]);
  }
  if (done.failed) return;
  for (std::int32_t l = own.first_lane(); l < own.end_lane(); ++l) {
    const double e = room.states[r].maxerr[l];
    if (e > done.maxerr) done.maxerr = e;
    const std::int32_t s = segment_of(l), start = s * ranges + r;
    std::int32_t change = own.change[l];
    if (start > 0) {
      const range_end below = r > 0 ? range_end{room.holding(r - 1, l), l}
                                    : range_end{room.holding(ranges - 1, lane_of(s - 1)),
                                                lane_of(s - 1)};
      if (lead_in_agrees(own, l, below)) {
        if (own.first_errors[l] > done.maxerr) done.maxerr = own.first_errors[l];
      } else {
        row_block& first = room.firsts[t];
        if (!redo_first_block(z, below, first, l, done.maxerr)) {
          done.failed = true;
          return;
        }
        const std::int32_t out = correct_lane(z, first, l, 0, out_of_range(z, first, l, w), 0, w);
        const std::int32_t from = start * range_rows;
        change += fast_balance::carry_change_on(words, from + block_rows, from + range_rows,
                                                out - first.change[l], w);
      }
    }
    done.change_out[l - own.first_lane()] = static_cast<std::int8_t>(change);
    done.any_change |= change != 0;
  }
}

// The carry changes coming in at the ranges' starts, in the words' order (a
// segment's ranges, then the next segment's): each range passes on what
// comes in at its start while its words take it, to which its own change
// out adds. Returns the change left above the last range.
std::int32_t changes_through(double* z, const pass_room& room, const start_settling& settling,
                             const balances& w) {
  const scrambled_words words{z};
  const std::int32_t ranges = room.ranges;
  const std::int32_t range_rows = n / lanes / ranges;
  std::int32_t into = 0;
  for (std::int32_t start = 0; start < lanes * ranges; ++start) {
    const std::int32_t l = lane_of(start / ranges), r = start % ranges;
    const std::int32_t t = room.part_of(r, l);
    const std::int32_t own_change =
        settling.settled[t].change_out[l - room.parts[t].first_lane()];
    const std::int32_t from = start * range_rows;
    into = own_change + fast_balance::carry_change_on(words, from, from + range_rows, into, w);
  }
  return into;
}

// Lane l's chains for the block from its rows -3 to -1, after a repair has
// changed them, as lane_word leaves them: what the chains of the three words
// below still owe from the block's first word on, their signs, and the carry
// guessed out of the word below from its own digit.
void lane_from_chains(const row_block& b, row_lanes& state, std::int32_t l) {
  using namespace fast_rounding;
  const std::int32_t j = word_index(l, b.first_row);
  const std::uint32_t shifts = chain_shifts[j];
  std::uint64_t* rest[3] = {state.rest1, state.rest2, state.rest3};
  std::uint64_t* sign[3] = {state.s1, state.s2, state.s3};
  for (std::int32_t t = 1; t <= 3; ++t) {
    const std::uint64_t chain = b.chain[lanes * (3 - t) + l];
    rest[t - 1][l] = magnitude_of(chain) >> ((shifts >> (8 * t)) & 0xff);
    sign[t - 1][l] = sign_of(chain);
  }
  const std::uint32_t below = chain_shifts[j - 1];
  state.guess1[l] = static_cast<std::uint64_t>(
      guessed_carry(own_digit(b.chain[2 * lanes + l], digit_mask(below)), below));
}

// All blocks of b's range over b's lanes, from the lead-in's chains; stops
// with b.failed or b.maybe_beyond set where the pass must decline (a word
// it cannot take). `first` keeps the first block as it was left, for
// settle_starts_of.
void round_rows(double* z, row_block& b, row_block& first, row_lanes& state,
                const balances& w) {
  for (;;) {
    const rare_lanes rare = fast::plan.rows->run_rows(z, b, state);
    std::uint64_t changed_chains = 0;
    if ((rare.may_fail | rare.unsettled) != 0 || b.first_row == 0 || any_change(b)) {
      changed_chains = repair_block(z, b, rare, w);
    }
    if (part_failed(b)) return;
    if (b.first_of_range()) first.copy_block(b);
    b.carry_over();
    if (b.first_row == b.end_row) return;
    for (; changed_chains != 0; changed_chains &= changed_chains - 1) {
      lane_from_chains(b, state, __builtin_ctzll(changed_chains));
    }
  }
}

// Range r's blocks, made anew, and its lead-in.
void start_range(const double* z, pass_room& room, std::int32_t r) {
  const std::int32_t line_parts = room.line_parts;
  const std::int32_t range_rows = n / lanes / room.ranges, lines = row_line_count / line_parts;
  const pass_room::made_range made = room.make_range(r);
  row_block* const range = made.parts;
  range[0].first_row = range[0].begin_row = r * range_rows;
  range[0].end_row = (r + 1) * range_rows;
  fast::plan.rows->lead_in(z, range[0], made.state);
  for (std::int32_t i = 0; i < line_parts; ++i) {
    if (i > 0) {
      range[i].take_lead_in(range[0]);
      range[i].first_row = range[i].begin_row = range[0].begin_row;
      range[i].end_row = range[0].end_row;
    }
    range[i].first_line = i * lines;
    range[i].end_line = (i + 1) * lines;
  }
}

// The lanes of each part of each row's lines (halves, or quarters where
// several cores share the work) in each range of rows, each part in a block
// of its own, at once, and the ranges' starts as the parts they wait for
// end.
void round_in_parts(double* z, pass_room& room, start_settling& settling, const balances& w) {
  const std::int32_t ranges = room.ranges, line_parts = room.line_parts;
  // The ranges' starts, a part each, before any part rounds the rows that
  // their lead-ins read. On the calling thread alone, making the blocks
  // (whose lines the other cores held) and the lead-ins (which read lines
  // that they wrote) took 80 us of a step at 2^20 words on 15 cores; in
  // parts, a step took 0.91 times as long at 2^16 words on 15 cores, 0.94
  // on 8, and 0.97 at 2^20 on 15 (paired medians of 7 or 9). As the first
  // parts of the rounding's pass rather than a pass of their own: one join
  // fewer, where 15 threads waited 18 to 140 us a step (some 300 to 2000 us
  // of processor time) for 16 starts of 5 to 16 us each, from 2^20 to 2^23
  // words (the runner's counts in a scratch build). The room's addresses
  // are set before the pass: the starts make its objects before any
  // rounding part begins.
  room.made();
  run_each_after(ranges, ranges + ranges * line_parts, [&](std::int32_t i) {
    if (i < ranges) {
      start_range(z, room, i);
      return;
    }
    const std::int32_t p = i - ranges;
    round_rows(z, room.parts[p], room.firsts[p], room.states[p / line_parts], w);
    settling.part_ended(p, [&](std::int32_t t) { settle_starts_of(z, room, t, w, settling); });
  });
}

}  // namespace

std::size_t scrambled_pass_room_length(std::int32_t length) {
  const std::size_t bytes = room_layout(most_row_ranges_at(length), most_line_parts).bytes;
  return (bytes + sizeof(double) - 1) / sizeof(double);
}

bool scrambled_linear_passes(double* z, double* room_space, double* err) {
  using namespace fast_rounding;
  const balances w;
  pass_room room(threads_taking_parts(), room_space);
  start_settling settling(room);
  round_in_parts(z, room, settling, w);
  double maxerr = 0.0;
  bool any_change = false;
  for (std::int32_t t = 0; t < room.ranges * room.line_parts; ++t) {
    const settled_starts& done = settling.settled[t];
    if (done.failed) return false;
    if (done.maxerr > maxerr) maxerr = done.maxerr;
    any_change |= done.any_change;
  }
  // Almost always no range's carry out changes, and none comes in anywhere.
  const std::int32_t through = any_change ? changes_through(z, room, settling, w) : 0;
  const std::int32_t top = lane_of(lanes - 1);
  const row_block& b = room.holding(room.ranges - 1, top);
  const scrambled_words words{z};
  const std::uint64_t top_chains[3] = {b.chain[top], b.chain[lanes + top],
                                       b.chain[2 * lanes + top]};
  if (!wrap_around(words, top_chains)) return false;
  const std::uint32_t last = chain_shifts[n - 1];
  const std::int64_t last_guess = guessed_carry(own_digit(top_chains[2], digit_mask(last)), last);
  const std::int32_t top_carry =
      static_cast<std::int32_t>(last_guess) + through;
  if (!fast_balance::settled_from_guesses(words, top_carry)) return false;
  *err = maxerr;
  return true;
}

}  // namespace tarvo
