// The linear passes of the fast squaring step. Each leaves the same words,
// zero signs included, and returns the same error as the plain routine it
// stands for (addsignal, patch, check_balanced, tarvo_square).
#pragma once

namespace tarvo {

double fast_square_step(double* x);

double fast_addsignal(double* x);
// The fast rounding pass alone: true, with the error in *err, when every
// word passed its checks; false, with x as it was, when addsignal must run.
bool rounded_ahead(double* x, double* err);
void fast_patch(double* x);
void fast_check_balanced(const double* x);

}  // namespace tarvo
