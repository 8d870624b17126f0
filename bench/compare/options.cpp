/*
 * Reads argv from left to right into compare_options. Numbers pass through readers that accept a
 * text only if all of it is a number in range. The first bad argument ends the parse, and *out may
 * be partly filled by then. A repeated option overwrites its earlier value, while exponents add up
 * in the order given.
 */
#include "compare/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvo_bench {

namespace {

const std::vector<std::int32_t> default_exponents = {1279, 11213, 44497, 86243, 132049, 756839, 1257787};

bool read_whole(const char* text, long long low, long long high, long long* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  // The tests catch, in order, a text without digits, trailing characters as in 12x, and overflow,
  // which strtoll reports through errno while returning a clamped value. *out is untouched on
  // failure.
  if (end == text || *end != '\0' || errno != 0 || v < low || v > high) return false;
  *out = v;
  return true;
}

bool read_seconds(const char* text, double* out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  // Written as !(v > 0.0) so that NaN, which strtod can read, is refused too; infinity fails the
  // upper bound.
  if (end == text || *end != '\0' || errno != 0 || !(v > 0.0) || v > 3600.0) return false;
  *out = v;
  return true;
}

// Returns false in every case, so that callers can report and leave in one statement.
bool refuse(const char* what, const char* text) {
  std::fprintf(stderr, "compare: %s: '%s'\n", what, text);
  print_usage();
  return false;
}

// The value of an option given as "--name=V" or "--name V"; null if absent.
const char* option_value(const char* name, int argc, char** argv, int* i) {
  const std::size_t length = std::strlen(name);
  const char* arg = argv[*i];
  if (std::strncmp(arg, name, length) != 0) return nullptr;
  if (arg[length] == '=') return arg + length + 1;
  if (arg[length] != '\0') return nullptr;
  // A name at the end of the command line was still given, so the result must not be null.
  if (*i + 1 >= argc) return "";
  return argv[++*i];
}

}  // namespace

void print_usage() {
  std::fprintf(stderr,
               "usage: compare [--json] [--min-time SECONDS] [--check-steps K] [q ...]\n"
               "  q            exponents to measure (default: 1279 11213 44497 86243 132049 756839 1257787)\n"
               "  --json       print the figures as JSON instead of a table\n"
               "  --min-time   seconds timed per figure, at least (default 0.2)\n"
               "  --check-steps  steps checked against GMP before timing (default 3, 1 to 100)\n");
}

bool parse_options(int argc, char** argv, compare_options* out) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = nullptr;
    long long whole = 0;
    if (std::strcmp(arg, "--json") == 0) {
      out->json = true;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      print_usage();
      // Help also returns false, so main exits with its bad-input status.
      return false;
    } else if ((value = option_value("--min-time", argc, argv, &i)) != nullptr) {
      if (!read_seconds(value, &out->min_seconds)) return refuse("--min-time needs seconds in (0, 3600]", value);
    } else if ((value = option_value("--check-steps", argc, argv, &i)) != nullptr) {
      if (!read_whole(value, 1, 100, &whole)) return refuse("--check-steps needs a whole number from 1 to 100", value);
      out->check_steps = static_cast<int>(whole);
    } else if (read_whole(arg, 3, 2147483647LL, &whole)) {
      out->exponents.push_back(static_cast<std::int32_t>(whole));
    } else {
      return refuse("not an option nor an exponent from 3 to 2147483647", arg);
    }
  }
  // Filled in after the loop, so that exponents on the command line replace the defaults instead
  // of joining them.
  if (out->exponents.empty()) out->exponents = default_exponents;
  return true;
}

}  // namespace tarvo_bench
