// The linear passes of the fast squaring step. Each leaves the same words,
// zero signs included, and returns the same error as the plain routine it
// stands for (addsignal, patch, check_balanced, tarvo_square); on a processor
// without the instructions they use (AVX2, and BMI2 for the rounding pass),
// each is that plain routine.
#pragma once

namespace tarvo {

double fast_square_step(double* x);

double fast_addsignal(double* x);
// The fast rounding pass alone: true, with the error in *err, when it could
// follow every digit chain; false, with x as it was, when addsignal must run
// (chains past four words, rounded values of 2^53 or more, fewer than eight
// words, no vector lanes).
bool rounded_ahead(double* x, double* err);
void fast_patch(double* x);
void fast_check_balanced(const double* x);

}  // namespace tarvo
