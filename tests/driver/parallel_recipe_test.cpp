// The README's recipe for a list of exponents with GNU parallel: one job per
// exponent, a checkpoint file each, and a joblog so that a stopped batch
// goes on where it stopped.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::read_file;
using tarvo_test::scratch_directory;

std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The recipe as the README gives it, on two job slots.
std::string recipe(const scratch_directory& dir) {
  return "cd " + dir.path + " && PATH=" + directory_of(tarvo_test::tarvo_binary()) +
         ":$PATH parallel --jobs 2 --joblog batch.log --resume "
         "'tarvo {} QUIET --threads 1 --res64 --checkpoint {}.ckpt > {}.out' :::: exponents.txt";
}

// The process that runs `tarvo q`, or "" when there is none. Where an
// emulator runs the command (qemu-user through binfmt_misc), its own
// arguments come first.
std::string tarvo_process(const std::string& q) {
  std::string found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string run = std::string("\0tarvo\0", 7) + q + '\0';
    const std::string command_line = '\0' + read_file("/proc/" + pid + "/cmdline");
    if (command_line.find(run) != std::string::npos) found = pid;
  }
  if (proc) closedir(proc);
  return found;
}

// The processor time that process has had, in seconds.
double processor_seconds(const std::string& pid) {
  const std::string stat = read_file("/proc/" + pid + "/stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0.0;
  // From the state on; utime and stime are the 14th and 15th fields.
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) fields >> field;
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Whether that process has its handler for SIGTERM in place. An emulator
// catches every signal from its own start, before the command sets its
// handlers: there the process must also have run a tenth of a second (the
// command starts and ends in a few hundredths under qemu-user).
bool catches_sigterm(const std::string& pid) {
  std::istringstream status(read_file("/proc/" + pid + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0 &&
             processor_seconds(pid) >= 0.1;
    }
  }
  return false;
}

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

TEST(ParallelRecipe, RunsAListAndAStoppedBatchGoesOn) {
  ASSERT_EQ(std::system("command -v parallel >/dev/null"), 0)
      << "GNU parallel is needed (apt-get install parallel)";
  scratch_directory dir;
  tarvo_test::write_file(dir / "exponents.txt", "521\n1277\n86243\n");

  // Stopped while 86243 runs, as a terminal's job is: SIGTERM to the whole
  // process group. The exponent's run saves its state.
  const pid_t batch = fork();
  if (batch == 0) {
    setpgid(0, 0);  // also in the parent, whichever comes first
    execl("/bin/sh", "sh", "-c", (recipe(dir) + " 2>/dev/null").c_str(), nullptr);
    _exit(127);
  }
  setpgid(batch, batch);
  std::string pid;
  for (int i = 0; i < 400 && (pid.empty() || !catches_sigterm(pid)); ++i) {
    usleep(25000);
    pid = tarvo_process("86243");
  }
  kill(-batch, SIGTERM);
  int status = 0;
  waitpid(batch, &status, 0);
  for (int i = 0; i < 400 && !tarvo_process("86243").empty(); ++i) usleep(25000);
  ASSERT_TRUE(exists(dir / "86243.ckpt"));
  ASSERT_EQ(lines_of(read_file(dir / "batch.log")).size(), 1u + 2);  // heading, 521 and 1277

  ASSERT_EQ(std::system(recipe(dir).c_str()), 0);
  const auto log = lines_of(read_file(dir / "batch.log"));
  ASSERT_EQ(log.size(), 1u + 3);
  EXPECT_NE(log[3].find("tarvo 86243 QUIET"), std::string::npos) << log[3];
  for (std::size_t i = 1; i < log.size(); ++i) {
    // Exit value and signal, the 7th and 8th of the tab-separated columns.
    std::vector<std::string> columns;
    std::istringstream row(log[i]);
    for (std::string column; std::getline(row, column, '\t');) columns.push_back(column);
    ASSERT_EQ(columns.size(), 9u) << log[i];
    EXPECT_EQ(columns[6], "0") << log[i];
    EXPECT_EQ(columns[7], "0") << log[i];
  }
  const struct {
    const char* q;
    const char* verdict;
    const char* res64;
  } expected[] = {{"521", "2^521-1 Prime", "res64: 0000000000000000"},
                  {"1277", "2^1277-1 Not prime", "res64: 5613A480590E78BA"},
                  {"86243", "2^86243-1 Prime", "res64: 0000000000000000"}};
  for (const auto& e : expected) {
    const auto out = lines_of(read_file(dir / (std::string(e.q) + ".out")));
    ASSERT_EQ(out.size(), 3u) << e.q;
    EXPECT_EQ(out[0], e.verdict);
    EXPECT_EQ(out[1], e.res64);
    EXPECT_FALSE(exists(dir / (std::string(e.q) + ".ckpt")));
  }
}

}  // namespace
