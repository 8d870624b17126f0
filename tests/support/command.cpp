/*
 * Runs a command in a forked child with its output caught in temporary files, then turns the wait
 * status and those files into a result. One path execs the program, split into start and finish so
 * that a signal can be sent in between; the other calls tarvo::run in the forked copy. Both create
 * the files before the fork, call prepare_child in the child and end in collect, which removes the
 * files. Helpers for text, files and a scratch directory follow.
 */
#include "support/command.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "driver/run.h"
#include "support/limits.h"

namespace tarvo_test {

namespace {

// An empty `out` with an out_fd of -1 means that standard output is not read back.
struct output_files {
  std::string out, err;
  int out_fd = -1, err_fd = -1;
};

output_files make_output_files(const child_setup& setup) {
  char out_path[] = "/tmp/tarvo-test-out-XXXXXX";
  char err_path[] = "/tmp/tarvo-test-err-XXXXXX";
  output_files files;
  files.err_fd = mkstemp(err_path);
  files.err = err_path;
  if (setup.out_path.empty() && !setup.out_to_closed_pipe) {
    files.out_fd = mkstemp(out_path);
    files.out = out_path;
  }
  return files;
}

// In the child: standard output and error in place, the limits set.
void prepare_child(const output_files& files, const child_setup& setup) {
  if (setup.out_to_closed_pipe) {
    int ends[2];
    if (pipe(ends) != 0) _exit(126);
    close(ends[0]);
    dup2(ends[1], 1);
    // With the only reading end closed, a write now fails with EPIPE instead of ending the
    // process. An ignored signal stays ignored across execv.
    std::signal(SIGPIPE, SIG_IGN);
  } else if (!setup.out_path.empty()) {
    const int fd = open(setup.out_path.c_str(),
                        O_WRONLY | O_CREAT | (setup.out_appended ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
  } else {
    dup2(files.out_fd, 1);
  }
  dup2(files.err_fd, 2);
  if (setup.ignored_signal != 0) std::signal(setup.ignored_signal, SIG_IGN);
  if (setup.address_space_limit != 0 && !limit_address_space(setup.address_space_limit)) {
    _exit(126);
  }
  if (setup.file_size_limit != 0) {
    // An ignored SIGXFSZ would be inherited through fork and execv, so the default is put back
    // explicitly.
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{setup.file_size_limit, setup.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (setup.process_limit != 0 && !limit_processes(setup.process_limit)) _exit(126);
}

// Does not return: a failed execv ends the child with 127, so it cannot run on into the parent's
// code.
void exec_tarvo(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = tarvo_binary();
  argv.push_back(program.data());
  // execv wants pointers to mutable characters, so argv points into these copies, which must stay
  // unchanged until the call.
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Waiting comes first, so that the child has finished writing when the files are read. read_file
// opens them by path and so starts at byte 0, wherever the shared descriptors stand.
command_result collect(pid_t pid, output_files& files) {
  command_result result;
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  // The field that does not apply keeps its default: exit 3 gives status 3 and signal 0, death by
  // SIGTERM status -1 and signal 15.
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  if (files.out_fd >= 0) {
    close(files.out_fd);
    result.out = read_file(files.out);
    unlink(files.out.c_str());
  }
  close(files.err_fd);
  result.err = read_file(files.err);
  unlink(files.err.c_str());
  return result;
}

}  // namespace

running_tarvo start_tarvo(const std::vector<std::string>& args, const child_setup& setup) {
  output_files files = make_output_files(setup);
  const pid_t pid = fork();
  if (pid == 0) {
    prepare_child(files, setup);
    exec_tarvo(args);
  }
  close(files.out_fd);
  close(files.err_fd);
  return {pid, files.out, files.err};
}

command_result finish_tarvo(running_tarvo& running, int signal) {
  if (signal != 0) kill(running.pid, signal);
  // start_tarvo closed the parent's descriptors, so the files are reopened by path for collect to
  // close.
  output_files files;
  files.out = running.out_path;
  files.err = running.err_path;
  files.out_fd = files.out.empty() ? -1 : open(files.out.c_str(), O_RDONLY);
  files.err_fd = open(files.err.c_str(), O_RDONLY);
  return collect(running.pid, files);
}

command_result run_tarvo(const std::vector<std::string>& args, const child_setup& setup) {
  running_tarvo running = start_tarvo(args, setup);
  return finish_tarvo(running, 0);
}

command_result run_tarvo(const std::vector<std::string>& args,
                         unsigned long long address_space_limit, long process_limit) {
  child_setup setup;
  setup.address_space_limit = address_space_limit;
  setup.process_limit = process_limit;
  return run_tarvo(args, setup);
}

std::string tarvo_binary() { return TARVO_BINARY; }

command_result run_in_child(const std::vector<std::string>& args, void (*prepare)(),
                            const child_setup& setup) {
  output_files files = make_output_files(setup);
  // Text still buffered at the fork would be copied into the child and could be written twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    prepare_child(files, setup);
    if (prepare) prepare();
    std::vector<std::string> copies(args);
    std::string program = "tarvo";
    std::vector<char*> argv{program.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The closing null pointer is not counted: two arguments make four entries and a count of 3.
    const int status = tarvo::run(static_cast<int>(argv.size()) - 1, argv.data());
    // _exit skips the exit handlers copied from the parent, and with them the flushing of stdio.
    std::fflush(stdout);
    _exit(status);
  }
  return collect(pid, files);
}

// A final newline adds no line: "a\n\nb\n" gives "a", "" and "b", and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A file that cannot be opened reads as empty text.
std::string read_file(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    std::fclose(f);
  }
  return text;
}

void write_file(const std::string& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

scratch_directory::scratch_directory() {
  char name[] = "/tmp/tarvo-test-dir-XXXXXX";
  path = mkdtemp(name);
}

scratch_directory::~scratch_directory() {
  for (const std::string& name : names()) {
    const std::string entry = *this / name;
    // unlink refuses a directory, so such an entry goes to rmdir, which takes only an empty one.
    if (unlink(entry.c_str()) != 0) rmdir(entry.c_str());
  }
  rmdir(path.c_str());
}

std::vector<std::string> scratch_directory::names() const {
  std::vector<std::string> found;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") found.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order; sorting makes the result repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace tarvo_test
