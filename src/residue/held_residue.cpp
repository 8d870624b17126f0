// The residue between steps: in the transform's order when the fast engine
// runs, so that a step neither moves the words into that order nor back.
#include <cstdlib>
#include <utility>

#include "driver/failure.h"
#include "residue/fast_residue.h"
#include "residue/fast_rounding_words.h"
#include "residue/residue.h"
#include "transform/engine.h"
#include "transform/fast_engine.h"

namespace tarvo {

bool can_hold_scrambled() {
  return active_engine() == engine_kind::fast && n >= scrambled_length && row_lines != nullptr &&
         fast_rounding::has_rounding_lanes() &&
         fast_scrambled_ready(two_to_phi, two_to_minusphi);
}

held_residue hold_residue(double* x) {
  if (!can_hold_scrambled()) return {x, nullptr, x, false};
  held_residue r = {allocate_array<double>(n), allocate_array<double>(n), x, true};
  fast_permute(x, r.words);
  return r;
}

double square_held(held_residue& r) {
  if (!r.scrambled) return tarvo_square(r.words);
  fast_weighted_square_scrambled(r.words);
  const double err = scrambled_linear_passes(r.words, r.spare, r.natural);
  std::swap(r.words, r.spare);
  return err;
}

void release_held(held_residue& r) {
  if (!r.scrambled) return;
  fast_permute(r.words, r.natural);
  std::free(r.words);
  std::free(r.spare);
  r = {r.natural, nullptr, r.natural, false};
}

}  // namespace tarvo
