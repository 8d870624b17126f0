// The linear passes of the fast squaring step on words in their own order.
// Each leaves the same words, zero signs included, and returns the same error
// as the plain routine it stands for (addsignal, patch, check_balanced).
#pragma once

#include <cstdint>

namespace tarvo {

double fast_addsignal(double* x);
// The fast rounding pass alone: true, with the error in *err, when it could
// follow every digit chain; false, with x as it was, when addsignal must run
// (chains past four words, rounded values of 2^53 or more, fewer than eight
// words).
bool rounded_ahead(double* x, double* err);
void fast_patch(double* x);
void fast_check_balanced(const double* x);

// The three linear passes of a step as fast_square_step runs them: the words
// and the error of addsignal, patch and check_balanced in turn.
double fast_linear_passes(double* x);

// The rounding pass with the balancing merged into its last stage: true, with
// the words balanced and checked and the error in *err, or false, with x as it
// was, as rounded_ahead.
bool rounded_and_balanced_ahead(double* x, double* err);

// The balancing half of that pass. The lanes balance each word from 3 on
// against a guessed incoming carry: the carry that the word below gives out
// of its own digit alone (0 for word 3), and may leave a word out of range.
// correct_guessed_carries settles words [begin, end) in order: each word out
// of range (when `unsettled`; the lanes tell whether there may be one) and
// each word whose incoming carry differs from the guess by `change`, which
// starts at word begin; it returns how far the carry out of word end - 1 is
// from its guess. finish_guessed_balancing then settles words 0 to 2 as the
// plain pass does, corrects the words above with their carry, runs the
// wrap-around with the carry out of word n - 1 and checks the range.
std::int32_t correct_guessed_carries(double* x, std::int32_t begin, std::int32_t end,
                                     bool unsettled, std::int32_t change);
void finish_guessed_balancing(double* x, std::int32_t top_carry);

}  // namespace tarvo
