// The README's recipe for a list of exponents with GNU parallel: one job per
// exponent, a checkpoint file each, and a joblog so that a stopped batch
// goes on where it stopped.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/ssh_server.h"

namespace {

using tarvo_test::lines_of;
using tarvo_test::read_file;
using tarvo_test::scratch_directory;

std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// The recipe as the README gives it, by default on two job slots here;
// `before` comes before the command (environment, a time limit).
std::string recipe(const scratch_directory& dir, const std::string& slots = "--jobs 2",
                   const std::string& before = "") {
  return "cd " + dir.path + " && PATH=" + directory_of(tarvo_test::tarvo_binary()) + ":$PATH " +
         before + "parallel " + slots +
         " --joblog batch.log --resume-failed "
         "'tarvo {} QUIET --threads 1 --res64 --checkpoint {}.ckpt > {}.out' :::: exponents.txt";
}

// The README's list of the exponents whose jobs ran and never ended well.
std::string unfinished(const scratch_directory& dir) {
  return "cd " + dir.path +
         " && awk -F'\\t' 'NR > 1 { split($9, w, \" \"); ok[w[2]] += ($7 == 0 && $8 == 0) }\n"
         "    END { for (q in ok) if (!ok[q]) print q }' batch.log";
}

// The recipe in a process group of its own, so that it can be stopped as a
// terminal stops its job.
pid_t start_batch(const scratch_directory& dir) {
  const pid_t batch = fork();
  if (batch == 0) {
    setpgid(0, 0);  // also in the parent, whichever comes first
    execl("/bin/sh", "sh", "-c", (recipe(dir) + " 2>/dev/null").c_str(), nullptr);
    _exit(127);
  }
  setpgid(batch, batch);
  return batch;
}

// The exit status of the batch, or -1 when a signal ended it.
int status_of(pid_t batch) {
  int status = 0;
  waitpid(batch, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The joblog's rows after its heading, each split into its tab-separated
// columns (Seq, Host, Starttime, JobRuntime, Send, Receive, Exitval, Signal,
// Command).
std::vector<std::vector<std::string>> joblog_rows(const scratch_directory& dir) {
  std::vector<std::vector<std::string>> rows;
  const auto log = lines_of(read_file(dir / "batch.log"));
  for (std::size_t i = 1; i < log.size(); ++i) {
    std::vector<std::string> columns;
    std::istringstream row(log[i]);
    for (std::string column; std::getline(row, column, '\t');) columns.push_back(column);
    EXPECT_EQ(columns.size(), 9u) << log[i];
    columns.resize(9);
    rows.push_back(columns);
  }
  return rows;
}

bool ended_well(const std::vector<std::string>& row) { return row[6] == "0" && row[7] == "0"; }

// What a command prints, for a command line and its status.
std::string output_of(const std::string& command, int* status) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      text.append(buffer, got);
    }
    const int ended = pclose(pipe);
    *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  }
  return text;
}

struct expected_output {
  std::string q, verdict, res64;
};

// A Mersenne prime's exponent: the last residue is 0.
expected_output prime(const std::string& q) {
  return {q, "2^" + q + "-1 Prime", "res64: 0000000000000000"};
}

const expected_output composite_1277{"1277", "2^1277-1 Not prime", "res64: 5613A480590E78BA"};

// Each exponent's verdict and res64 in its output file, and its checkpoint
// file gone.
void expect_finished(const scratch_directory& dir, const std::vector<expected_output>& expected) {
  for (const auto& e : expected) {
    const auto out = lines_of(read_file(dir / (e.q + ".out")));
    ASSERT_EQ(out.size(), 3u) << e.q;
    EXPECT_EQ(out[0], e.verdict);
    EXPECT_EQ(out[1], e.res64);
    EXPECT_FALSE(exists(dir / (e.q + ".ckpt"))) << e.q;
  }
}

// The parent of a process, or 0 when it is gone.
pid_t parent_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  // After the state, the 4th field.
  std::istringstream fields(stat.substr(name_end + 2));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

bool descends_from(pid_t pid, pid_t ancestor) {
  for (int depth = 0; depth < 32 && pid > 1; ++depth) {
    pid = parent_of(pid);
    if (pid == ancestor) return true;
  }
  return false;
}

// The process that runs `tarvo q` (in the batch `batch`, when not 0: other
// programs on the machine may run the same), or "" when there is none.
// Where an emulator runs the command (qemu-user through binfmt_misc), its
// own arguments come first.
std::string tarvo_process(const std::string& q, pid_t batch = 0) {
  std::string found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string run = std::string("\0tarvo\0", 7) + q + '\0';
    const std::string command_line = '\0' + read_file("/proc/" + pid + "/cmdline");
    if (command_line.find(run) != std::string::npos &&
        (batch == 0 || descends_from(std::stoi(pid), batch))) {
      found = pid;
    }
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

// The batch's process of `tarvo q` once its handlers are in place, or ""
// where none is after ten seconds.
std::string started_run(const std::string& q, pid_t batch) {
  std::string pid;
  for (int i = 0; i < 400 && (pid.empty() || !catches_sigterm(pid)); ++i) {
    usleep(25000);
    pid = tarvo_process(q, batch);
  }
  return pid;
}

// Each test runs the recipe on a list of its own in a directory of its own.
class ParallelRecipe : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v parallel >/dev/null"), 0)
        << "GNU parallel is needed (apt-get install parallel)";
  }
  void list(const char* exponents) { tarvo_test::write_file(dir / "exponents.txt", exponents); }

  scratch_directory dir;
};

TEST_F(ParallelRecipe, RunsAListAndAStoppedBatchGoesOn) {
  list("521\n1277\n86243\n");

  // Stopped while 86243 runs, as a terminal's job is: SIGTERM to the whole
  // process group. The exponent's run saves its state.
  const pid_t batch = start_batch(dir);
  started_run("86243", batch);
  kill(-batch, SIGTERM);
  status_of(batch);
  for (int i = 0; i < 400 && !tarvo_process("86243").empty(); ++i) usleep(25000);
  ASSERT_TRUE(exists(dir / "86243.ckpt"));
  ASSERT_EQ(joblog_rows(dir).size(), 2u);  // 521 and 1277

  ASSERT_EQ(std::system(recipe(dir).c_str()), 0);
  const auto rows = joblog_rows(dir);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(rows[2][8].find("tarvo 86243 QUIET"), std::string::npos) << rows[2][8];
  for (const auto& row : rows) EXPECT_TRUE(ended_well(row)) << row[8];
  expect_finished(dir, {prime("521"), composite_1277, prime("86243")});
}

// One job's tarvo killed by a signal it cannot catch, as the OOM killer
// does, while the rest of the batch goes on: the joblog records the job as
// failed, and the same command run again runs it alone.
TEST_F(ParallelRecipe, AJobKilledOnItsOwnRunsAgain) {
  list("44497\n521\n1277\n");

  const pid_t batch = start_batch(dir);
  const std::string pid = started_run("44497", batch);
  if (pid.empty()) {
    kill(-batch, SIGTERM);
    status_of(batch);
    FAIL() << "the run of 44497 was not found";
  }
  kill(std::stoi(pid), SIGKILL);
  EXPECT_EQ(status_of(batch), 1);  // parallel's count of failed jobs

  auto rows = joblog_rows(dir);
  ASSERT_EQ(rows.size(), 3u);
  int failed = 0;
  for (const auto& row : rows) {
    if (ended_well(row)) continue;
    ++failed;
    EXPECT_NE(row[8].find("tarvo 44497 QUIET"), std::string::npos) << row[8];
    // 128 + 9 where a shell stands between parallel and the command.
    EXPECT_TRUE(row[7] == "9" || (row[6] == "137" && row[7] == "0")) << row[6] << " " << row[7];
  }
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(read_file(dir / "44497.out"), "");
  int status = -1;
  EXPECT_EQ(output_of(unfinished(dir), &status), "44497\n");
  EXPECT_EQ(status, 0);

  ASSERT_EQ(std::system(recipe(dir).c_str()), 0);
  rows = joblog_rows(dir);
  ASSERT_EQ(rows.size(), 4u);  // the three, and 44497 again
  EXPECT_NE(rows[3][8].find("tarvo 44497 QUIET"), std::string::npos) << rows[3][8];
  EXPECT_TRUE(ended_well(rows[3])) << rows[3][6] << " " << rows[3][7];
  EXPECT_EQ(output_of(unfinished(dir), &status), "");
  expect_finished(dir, {prime("44497"), prime("521"), composite_1277});
}

// The recipe for more machines, this one reached over ssh as a second
// machine through a server of the test's own: part of the list runs there,
// each machine running as many jobs at a time as its count before the "/".
TEST_F(ParallelRecipe, RunsPartOfTheListOnAnotherMachineOverSsh) {
  const std::string binary = tarvo_test::tarvo_binary();
  tarvo_test::local_ssh_server server(directory_of(binary) + ":/usr/local/bin:/usr/bin:/bin");
  ASSERT_TRUE(server.running()) << server.failure();
  const std::string host = tarvo_test::local_ssh_server::host();
  // What the README asks of every machine: tarvo on a session's path.
  int status = -1;
  EXPECT_EQ(output_of(server.ssh_command() + " " + host + " 'command -v tarvo' </dev/null", &status),
            binary + "\n");
  EXPECT_EQ(status, 0) << server.log();

  list("23209\n521\n44497\n1277\n21701\n");
  // parallel reaches the server with the test's ssh command line; the
  // recipe itself stays as the README gives it.
  const std::string batch =
      recipe(dir, "--jobs 100% --sshlogin 1/" + host + ",1/: --workdir .",
             "PARALLEL_SSH='" + server.ssh_command() + "' timeout -k 10 300 ") +
      " </dev/null";
  ASSERT_EQ(std::system(batch.c_str()), 0) << server.log();

  const auto rows = joblog_rows(dir);
  ASSERT_EQ(rows.size(), 5u);
  for (const std::string& machine : {host, std::string(":")}) {
    std::vector<std::vector<std::string>> ran;
    for (const auto& row : rows) {
      EXPECT_TRUE(ended_well(row)) << row[1] << ": " << row[8];
      if (row[1] == machine) ran.push_back(row);
    }
    EXPECT_FALSE(ran.empty()) << "no job ran on " << machine;
    // One job slot each: a job starts once the one before it has ended (the
    // joblog gives both to the millisecond).
    std::sort(ran.begin(), ran.end(), [](const auto& a, const auto& b) {
      return std::stod(a[2]) < std::stod(b[2]);
    });
    for (std::size_t i = 1; i < ran.size(); ++i) {
      EXPECT_GE(std::stod(ran[i][2]), std::stod(ran[i - 1][2]) + std::stod(ran[i - 1][3]) - 0.002)
          << machine << ": " << ran[i - 1][8] << " from " << ran[i - 1][2] << " for "
          << ran[i - 1][3] << " s, then " << ran[i][8] << " from " << ran[i][2];
    }
  }
  EXPECT_NE(server.log().find("Accepted publickey for "), std::string::npos) << server.log();
  expect_finished(dir, {prime("23209"), prime("521"), prime("44497"), composite_1277,
                        prime("21701")});

  // Run again, the batch is done: nothing runs.
  ASSERT_EQ(std::system(batch.c_str()), 0) << server.log();
  EXPECT_EQ(joblog_rows(dir).size(), 5u);
}

}  // namespace
