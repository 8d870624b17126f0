// Standard output, whose writes can fail (a full disk, a closed pipe): the
// first failure is kept, to be reported with exit status 3. Where it is not
// a terminal it is written in whole lines.
#pragma once

namespace tarvo {

constexpr int output_failed_status = 3;

// Where standard output is not a terminal, whole lines only from here on
// (output.cpp); before anything is printed.
void set_up_output();

// printf to standard output, noting a failure.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Flushes standard output; the errno of the first failed write so far, or 0.
int flush_output();

// The message for that failure, on the error stream.
void report_output_failure(int error);

}  // namespace tarvo
