// The residue between steps: in the transform's order when the fast engine
// runs, so that a step neither moves the words into that order nor back.
//
// The rounding pass on that order works in place and declines, rarely, only
// once it has spoilt the words. The words are kept every so many steps, so
// that such a step is taken again from there in the words' own order, where
// the passes take every input: the same steps give the same bits.
#include <cstdlib>
#include <cstring>

#include "driver/failure.h"
#include "residue/fast_residue.h"
#include "residue/fast_rounding_words.h"
#include "residue/residue.h"
#include "transform/engine.h"
#include "transform/fast_engine.h"

namespace tarvo {

namespace {

// Steps between checkpoints: a copy of the words each time, against taking up
// to this many steps again where the pass declines.
constexpr std::int32_t checkpoint_interval = 64;

}  // namespace

bool can_hold_scrambled() {
  return active_engine() == engine_kind::fast && n >= scrambled_length && row_lines != nullptr &&
         fast_rounding::has_rounding_lanes() &&
         fast_scrambled_ready(two_to_phi, two_to_minusphi);
}

unsigned long long held_residue_bytes() {
  if (active_engine() != engine_kind::fast || n < scrambled_length ||
      !fast_rounding::has_rounding_lanes()) {
    return 0;
  }
  const unsigned long long words = static_cast<unsigned long long>(n);
  return 2 * words * sizeof(double) +
         (words / row_length) * (sizeof(std::int32_t) + sizeof(std::uint64_t));
}

held_residue hold_residue(double* x) {
  if (!can_hold_scrambled()) return {x, nullptr, x, 0, false};
  held_residue r = {allocate_array<double>(n), allocate_array<double>(n), x,
                    checkpoint_interval, true};
  fast_permute(x, r.words);
  return r;
}

double retake_squaring(held_residue& r) {
  fast_permute(r.checkpoint, r.natural);
  for (std::int32_t i = 0; i < r.since_checkpoint; ++i) {
    fast_square_step(r.natural);
    r.natural[0] -= 2.0;
  }
  const double err = fast_square_step(r.natural);
  fast_permute(r.natural, r.words);
  return err;
}

double recurrence_step(held_residue& r) {
  double err;
  if (!r.scrambled) {
    err = tarvo_square(r.words);
  } else {
    if (r.since_checkpoint == checkpoint_interval) {
      std::memcpy(r.checkpoint, r.words, static_cast<std::size_t>(n) * sizeof(double));
      r.since_checkpoint = 0;
    }
    fast_weighted_square_scrambled(r.words);
    if (!scrambled_linear_passes(r.words, &err)) err = retake_squaring(r);
    ++r.since_checkpoint;
  }
  r.words[0] -= 2.0;  // word 0 is at 0 in either order
  return err;
}

void release_held(held_residue& r) {
  if (!r.scrambled) return;
  fast_permute(r.words, r.natural);
  std::free(r.words);
  std::free(r.checkpoint);
  r = {r.natural, nullptr, r.natural, 0, false};
}

}  // namespace tarvo
