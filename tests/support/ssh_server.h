// An ssh server on 127.0.0.1 for the tests of recipes that reach other
// machines: Debian's sshd with a configuration, host key and user key of its
// own in a scratch directory, on a free high port, started by the
// constructor and stopped by the destructor, so that none is left running
// whatever the test's outcome.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/command.h"

namespace tarvo_test {

class local_ssh_server {
 public:
  // `session_path` is the PATH that the server's sessions get.
  explicit local_ssh_server(const std::string& session_path);
  ~local_ssh_server();
  local_ssh_server(const local_ssh_server&) = delete;
  local_ssh_server& operator=(const local_ssh_server&) = delete;

  bool running() const { return pid_ > 0; }
  // Why it is not running.
  const std::string& failure() const { return failure_; }
  // The name that reaches it through ssh_command.
  static const char* host() { return "tarvo-test-host"; }
  // An ssh command line that logs in there with the server's user key and
  // checks its host key, with no prompt and nothing read from ~/.ssh.
  std::string ssh_command() const;
  // What the server logged so far.
  std::string log() const;

 private:
  bool make_keys(const std::string& session_path);
  void start_on_free_port();
  void write_configurations(int port);
  void stop();

  scratch_directory dir_;  // destroyed after the server has stopped
  std::string session_path_;
  pid_t pid_ = -1;
  std::string failure_;
};

}  // namespace tarvo_test
