/*
 * Scans the text once, past white space and a sign and over the digits, and classifies the value
 * as usable or as one of three kinds of refusal. report_bad_exponent turns that status into a
 * message, echoing the text through shown_argument.
 */
#include "driver/exponent.h"

#include <cstdio>

#include "driver/shown_argument.h"

namespace tarvo {

namespace {

constexpr std::int64_t largest_exponent = INT32_MAX;

bool is_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

exponent_reading read_exponent(const char* text) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!is_digit(*p)) return {exponent_status::no_digits, 0};
  // Saturates just past the range so that any number of digits is safe.
  std::int64_t value = 0;
  // The value is at most 2^31 before each round, so the multiplication stays far inside 64 bits.
  for (; is_digit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > largest_exponent) value = largest_exponent + 1;
  }
  // The range is tested before the sign, so "-99999999999" is out of range while "-5" is not
  // positive.
  if (value > largest_exponent) return {exponent_status::out_of_range, 0};
  if (negative || value < 1) return {exponent_status::not_positive, 0};
  return {exponent_status::ok, static_cast<std::int32_t>(value)};
}

void report_bad_exponent(const char* text, exponent_status status) {
  switch (status) {
    case exponent_status::out_of_range:
      std::fprintf(stderr,
                   "tarvo: exponent %s is out of range: expected a positive integer exponent "
                   "up to %lld\n",
                   shown_argument(text).c_str(), static_cast<long long>(largest_exponent));
      break;
    case exponent_status::no_digits:
    case exponent_status::not_positive:
      std::fprintf(stderr, "tarvo: bad exponent %s: expected a positive integer exponent\n",
                   shown_argument(text).c_str());
      break;
    case exponent_status::ok:
      break;
  }
}

}  // namespace tarvo
