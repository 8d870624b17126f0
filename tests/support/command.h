// Runs the tarvo command as a separate process and keeps what it printed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarvo_test {

struct command_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when a signal ended the process
  int signal = 0;   // the signal that ended it, or 0
};

// What the child process gets besides its arguments.
struct child_setup {
  // Caps in bytes, 0 for none: the address space (limit_address_space in
  // support/limits.h, so an allocation can be made to fail) and the size of
  // files it writes (with SIGXFSZ at its default action, which ends the
  // process, as in a shell under `ulimit -f`: the command must ignore it
  // itself for a write past the cap to fail with EFBIG).
  unsigned long long address_space_limit = 0;
  unsigned long long file_size_limit = 0;
  // 0 for none: the child runs under limit_processes (support/limits.h), so
  // that starting a thread can be made to fail. Status 126 where the address
  // space or the processes cannot be limited, 127 where the command cannot
  // be started.
  long process_limit = 0;
  // Standard output to this path instead of a file read back; appended to,
  // when out_appended, instead of truncated.
  std::string out_path;
  bool out_appended = false;
  // Standard output into a pipe whose reading end is closed, SIGPIPE ignored.
  bool out_to_closed_pipe = false;
  // A signal ignored from the start, as nohup does with SIGHUP; 0 for none.
  int ignored_signal = 0;
};

command_result run_tarvo(const std::vector<std::string>& args, const child_setup& setup);
command_result run_tarvo(const std::vector<std::string>& args,
                         unsigned long long address_space_limit = 0, long process_limit = 0);

// The path of the command under test.
std::string tarvo_binary();

// A command left running, to be stopped by a signal.
struct running_tarvo {
  pid_t pid;
  std::string out_path, err_path;
};

running_tarvo start_tarvo(const std::vector<std::string>& args, const child_setup& setup = {});
// Sends `signal` (none for 0), waits for the end and collects the output.
command_result finish_tarvo(running_tarvo& running, int signal);

// tarvo::run on `args` in a forked copy of this process, after `prepare`
// (which may set the test seams) has run there.
command_result run_in_child(const std::vector<std::string>& args, void (*prepare)(),
                            const child_setup& setup = {});

std::vector<std::string> lines_of(const std::string& text);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A fresh empty directory, removed with what it holds by the destructor.
struct scratch_directory {
  scratch_directory();
  ~scratch_directory();
  std::string path;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::vector<std::string> names() const;
};

}  // namespace tarvo_test
