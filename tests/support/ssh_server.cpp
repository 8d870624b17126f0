#include "support/ssh_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace tarvo_test {

namespace {

constexpr const char* sshd_program = "/usr/sbin/sshd";
// Run by root, sshd separates privileges into this directory, which its
// service makes at boot; where no service ran (a container), it is missing.
constexpr const char* separation_directory = "/run/sshd";
constexpr int start_attempts = 5;
constexpr int start_polls = 500;  // of 20 ms: 10 s
constexpr int stop_polls = 250;   // of 20 ms: 5 s

// A port that 127.0.0.1 has free now, from the system's high range, or 0.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

std::string user_name() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "";
}

bool succeeds(const std::string& command) {
  return std::system(("(" + command + ") </dev/null >/dev/null 2>&1").c_str()) == 0;
}

// The first two fields of an OpenSSH public key file: its type and key.
std::string public_key(const std::string& path) {
  const std::string text = read_file(path);
  const std::size_t type_end = text.find(' ');
  if (type_end == std::string::npos) return "";
  return text.substr(0, text.find_first_of(" \n", type_end + 1));
}

// Whether the process has ended (and is reaped), polling for at most
// `polls` times 20 ms.
bool ended_within(pid_t pid, int polls) {
  for (int i = 0; i < polls; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    usleep(20000);
  }
  return false;
}

// sshd in a process group of its own, in the foreground, logging to
// `log_path`; -1 where it cannot be started.
pid_t start_sshd(const std::string& configuration, const std::string& log_path) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // so that stopping it reaches its own children too
    // Ended with the test too where the test is killed (a time-out).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || log < 0) _exit(126);
    dup2(in, 0);
    dup2(log, 1);
    dup2(log, 2);
    execl(sshd_program, sshd_program, "-D", "-e", "-f", configuration.c_str(), nullptr);
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

// Whether sshd said it listens on `port`; stopped and reaped when not.
bool listens(pid_t pid, int port, const std::string& log_path) {
  const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port) + ".";
  for (int i = 0; i < start_polls; ++i) {
    if (read_file(log_path).find(listening) != std::string::npos) return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    usleep(20000);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

}  // namespace

local_ssh_server::local_ssh_server(const std::string& session_path) {
  if (access(sshd_program, X_OK) != 0 || !succeeds("command -v ssh && command -v ssh-keygen")) {
    failure_ = "an ssh server and client are needed (apt-get install openssh-server)";
    return;
  }
  // Left in place afterwards, as the service leaves it: another server
  // (another test's) may be using it.
  if (geteuid() == 0 && mkdir(separation_directory, 0755) != 0 && errno != EEXIST) {
    failure_ = std::string("cannot make ") + separation_directory + " for sshd";
    return;
  }
  if (make_keys(session_path)) start_on_free_port();
}

local_ssh_server::~local_ssh_server() { stop(); }

bool local_ssh_server::make_keys(const std::string& session_path) {
  for (const char* key : {"host_key", "user_key"}) {
    if (!succeeds("ssh-keygen -q -t ed25519 -N '' -C tarvo-test -f " + dir_ / key)) {
      failure_ = std::string("ssh-keygen could not make ") + key;
      return false;
    }
  }
  write_file(dir_ / "authorized_keys", read_file(dir_ / "user_key.pub"));
  write_file(dir_ / "known_hosts",
             std::string(host()) + " " + public_key(dir_ / "host_key.pub") + "\n");
  session_path_ = session_path;
  return true;
}

// Another port when sshd ends before it listens (another program took the
// port meanwhile).
void local_ssh_server::start_on_free_port() {
  const std::string log_path = dir_ / "sshd.log";
  for (int attempt = 0; attempt < start_attempts && pid_ <= 0; ++attempt) {
    const int port = free_port();
    if (port == 0) continue;
    write_configurations(port);
    const pid_t pid = start_sshd(dir_ / "sshd_config", log_path);
    if (pid < 0) break;
    if (listens(pid, port, log_path)) pid_ = pid;
  }
  if (pid_ <= 0) failure_ = "sshd did not start on 127.0.0.1: " + log();
}

// The server takes only this user, with the user key, on 127.0.0.1 alone.
// StrictModes would refuse keys under /tmp, which everyone may write; PAM
// would want the system's own session set-up, and no password is asked.
void local_ssh_server::write_configurations(int port) {
  const std::string user = user_name();
  write_file(dir_ / "sshd_config",
             "ListenAddress 127.0.0.1\n"
             "Port " + std::to_string(port) + "\n"
             "HostKey " + dir_ / "host_key" + "\n"
             "AuthorizedKeysFile " + dir_ / "authorized_keys" + "\n"
             "AllowUsers " + user + "\n"
             "PermitRootLogin prohibit-password\n"
             "PasswordAuthentication no\n"
             "KbdInteractiveAuthentication no\n"
             "StrictModes no\n"
             "UsePAM no\n"
             "PidFile none\n"
             "SetEnv PATH=\"" + session_path_ + "\"\n");
  write_file(dir_ / "ssh_config",
             std::string("Host ") + host() + "\n"
             "  HostName 127.0.0.1\n"
             "  Port " + std::to_string(port) + "\n"
             "  User " + user + "\n"
             "  IdentityFile " + dir_ / "user_key" + "\n"
             "  IdentitiesOnly yes\n"
             "  IdentityAgent none\n"
             "  HostKeyAlias " + host() + "\n"
             "  UserKnownHostsFile " + dir_ / "known_hosts" + "\n"
             "  GlobalKnownHostsFile /dev/null\n"
             "  StrictHostKeyChecking yes\n"
             "  BatchMode yes\n"
             "  ConnectTimeout 10\n"
             "  ServerAliveInterval 5\n"
             "  ServerAliveCountMax 3\n");
}

std::string local_ssh_server::ssh_command() const { return "ssh -F " + dir_ / "ssh_config"; }

std::string local_ssh_server::log() const { return read_file(dir_ / "sshd.log"); }

void local_ssh_server::stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  if (!ended_within(pid_, stop_polls)) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

}  // namespace tarvo_test
