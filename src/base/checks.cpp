/*
 * Reports a failed internal check on the error stream, naming the source file without its
 * directories, then ends the process through std::exit, so handlers registered with atexit still
 * run.
 */
#include "base/checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvo {

namespace {

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void assertion_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "Assertion (%s) failed in file %s at line %d\n", condition,
               base_name(file), line);
  std::fprintf(stderr, "\nAbnormal program termination\n");
  std::exit(assertion_status);
}

}  // namespace tarvo
