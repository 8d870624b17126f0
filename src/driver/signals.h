// SIGINT, SIGTERM and SIGHUP during the steps: the handler only notes the
// signal; the run acts on it between two steps, then ends as killed by it.
#pragma once

namespace tarvo {

// Catches the three signals, except those ignored when the process started
// (as under nohup, or for a job started in the background).
void catch_stop_signals();

// The signal noted since, or 0.
int stop_signal();

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* stop_signal_name(int signal);

// Puts back the default actions.
void release_stop_signals();

// A write past the file-size limit (ulimit -f) then fails with EFBIG, to be
// reported as any failed write is, instead of ending the process with no
// word and an unfinished file.
void ignore_file_size_signal();

// Ends the process as killed by `signal`, which the shell shows as
// 128 + its number.
[[noreturn]] void end_by_signal(int signal);

}  // namespace tarvo
