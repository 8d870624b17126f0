// Reading the exponent from the first argument, leniently in the manner of
// atol (leading white space, one sign, digits up to the first other
// character) but refusing what is not a usable exponent.
#pragma once

#include <cstdint>

namespace tarvo {

enum class exponent_status { ok, no_digits, not_positive, out_of_range };

struct exponent_reading {
  exponent_status status;
  std::int32_t q;  // valid when status is ok
};

exponent_reading read_exponent(const char* text);

// One line for the error stream saying why `text` is refused.
void report_bad_exponent(const char* text, exponent_status status);

}  // namespace tarvo
