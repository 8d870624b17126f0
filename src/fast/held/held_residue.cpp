// The residue between steps, in the transform's order where the plan says
// so; a step the held pass declines is taken again from the checkpoint
// (DESIGN.md, section 4).
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "base/runner.h"
#include "fast/held/held.h"
#include "fast/multiply_step.h"
#include "fast/plan.h"
#include "fast/square_step.h"
#include "fast/transform/transform.h"
#include "layout/transform_tables.h"

namespace tarvo {

namespace {

// Steps between checkpoints: a copy of the words each time, against taking up
// to this many steps again where the pass declines.
constexpr std::int32_t checkpoint_interval = 64;

// The words into the checkpoint before a product: in parts of 2^16 words
// where more than one thread takes the transform's parts, as the product's
// own moves of the words run.
void keep_in_checkpoint(held_residue& r) {
  constexpr std::int32_t part_words = 1 << 16;
  if (!fast::plan.transform_in_parts || threads_taking_parts() <= 1 || n < 2 * part_words) {
    std::memcpy(r.checkpoint, r.words, static_cast<std::size_t>(n) * sizeof(double));
    return;
  }
  run_each(n / part_words, [&r](std::int32_t i) {
    const std::size_t at = static_cast<std::size_t>(i) * part_words;
    std::memcpy(r.checkpoint + at, r.words + at, part_words * sizeof(double));
  });
}

}  // namespace

unsigned long long held_residue_bytes(std::int32_t length) {
  if (length < fast::held_length) return 0;
  const unsigned long long words = 2 * static_cast<unsigned long long>(length);
  return (words + scrambled_pass_room_length(length)) * sizeof(double);
}

held_residue hold_residue(double* x) {
  if (!fast::plan.held_in_transform_order) return {x, nullptr, nullptr, x, 0, false};
  held_residue r = {allocate_array<double>(n), allocate_array<double>(n),
                    allocate_array<double>(scrambled_pass_room_length(n)), x,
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
    err = fast_square_step(r.words);
  } else {
    if (r.since_checkpoint == checkpoint_interval) {
      std::memcpy(r.checkpoint, r.words, static_cast<std::size_t>(n) * sizeof(double));
      r.since_checkpoint = 0;
    }
    fast_weighted_square_scrambled(r.words);
    if (!scrambled_linear_passes(r.words, r.pass_room, &err)) err = retake_squaring(r);
    ++r.since_checkpoint;
  }
  r.words[0] -= 2.0;  // word 0 is at 0 in either order
  return err;
}

double retake_product(held_residue& r, const double* y) {
  fast_permute(r.checkpoint, r.natural);
  const double err = fast_multiply_step(r.natural, y);
  fast_permute(r.natural, r.words);
  return err;
}

double multiply_held_residue(held_residue& r, const double* y) {
  if (!r.scrambled) return fast_multiply_step(r.words, y);
  // The factor as it was, for the product to be taken again where the held
  // pass declines; the steps since the last checkpoint no longer lead to
  // the words, so the next step takes a new one.
  keep_in_checkpoint(r);
  r.since_checkpoint = checkpoint_interval;
  fast_weighted_multiply_scrambled(r.words, y);
  double err;
  if (!scrambled_linear_passes(r.words, r.pass_room, &err)) err = retake_product(r, y);
  return err;
}

void read_held(const held_residue& r, double* out) {
  if (r.scrambled) {
    fast_permute(r.words, out);
  } else {
    std::memcpy(out, r.words, static_cast<std::size_t>(n) * sizeof(double));
  }
}

void release_held(held_residue& r) {
  if (!r.scrambled) return;
  fast_permute(r.words, r.natural);
  std::free(r.words);
  std::free(r.checkpoint);
  std::free(r.pass_room);
  r = {r.natural, nullptr, nullptr, r.natural, 0, false};
}

}  // namespace tarvo
