// The residue as the fast engine holds it from one step to the next: in the
// transform's order where the plan says so (DESIGN.md, "The held residue"),
// else in its own order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

struct held_residue {
  double* words;
  // In the transform's order: the words as they were `since_checkpoint`
  // steps ago, from which a step that the held pass declines is taken again.
  double* checkpoint;
  // The room of the held pass (scrambled_linear_passes), made with the words
  // so that no step allocates, nor can run out of memory halfway through a
  // run.
  double* pass_room;
  double* natural;  // the array the residue came from and goes back to
  std::int32_t since_checkpoint;
  bool scrambled;
};

// Takes the n words at x (x stays in use as room until release_held).
held_residue hold_residue(double* x);
// One step of the recurrence, s <- s^2 - 2: the squaring with the words and
// the error of tarvo_square, which it returns, then 2 less in word 0.
double recurrence_step(held_residue& r);
// The squaring of the last step again, from the checkpoint and in the words'
// own order, replacing r.words: what recurrence_step does where the held pass
// declines. Returns its error.
double retake_squaring(held_residue& r);
// s <- s y (y: n words in their own order), the hold going on; returns the
// product's error. The next step takes a checkpoint of its words.
double multiply_held_residue(held_residue& r, const double* y);
// The product of the last multiply_held_residue again, from the factor it
// left in the checkpoint and in the words' own order, replacing r.words:
// what it does where the held pass declines. Returns its error.
double retake_product(held_residue& r, const double* y);
// The words in their own order into out, the hold going on.
void read_held(const held_residue& r, double* out);
// Puts the words back into r.natural, in their own order.
void release_held(held_residue& r);
// What hold_residue allocates for a transform of `length` words.
unsigned long long held_residue_bytes(std::int32_t length);

// The linear passes of a step (fast_linear_passes) on words held in the
// transform's order, in place on the transform's output: true, with the
// words and the error (in *err) of those passes; false, with the words
// spoilt, where it must decline (DESIGN.md, "Declining"). `room` holds its
// parts' blocks and lanes: scrambled_pass_room_length(n) doubles from
// allocate_array, kept from call to call.
bool scrambled_linear_passes(double* z, double* room, double* err);
std::size_t scrambled_pass_room_length(std::int32_t length);

}  // namespace tarvo
