// command_rate: the steps per second of the command as users run it, counted
// from its own progress lines. It starts the command with its standard output
// on a pipe (block-buffered, as into a file), notes when each piece of output
// arrives, and stops the command with SIGTERM after SECONDS. Each piece ends
// where the command's buffer filled, so the lines between the first piece
// after WARM_UP seconds (counted from the first line, past the set-up) and
// the last are whole steps in the time between them.
//
//   command_rate SECONDS WARM_UP COMMAND [ARGUMENT ...]
//
// prints "steps_per_second steps seconds median_steps_per_second
// cpu_share": the
// steps over the seconds between those pieces, and the median of the rates
// from piece to piece. step_time gives both kinds of figure too (its
// steps_per_second over the whole timed part, and the median of its
// batches): on a machine shared with other work, compare the command's mean
// with step_time's mean and its median with step_time's median, as a slow
// stretch lowers a mean but hardly a median. cpu_share is the processor
// time the command took over its whole life against that life's length: on
// one core, well under 1 where something else ran on that core too. Status
// 3 where fewer than two
// pieces came after the warm-up (run longer: at 4096 bytes a piece, about
// 200 lines).
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct piece {
  double at;   // seconds from the first line
  long lines;  // lines so far
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: command_rate SECONDS WARM_UP COMMAND [ARGUMENT ...]\n");
    return 2;
  }
  const double budget = std::atof(argv[1]), warm_up = std::atof(argv[2]);
  int out[2];
  if (pipe(out) != 0) return 2;
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execvp(argv[3], argv + 3);
    std::perror("command_rate: exec");
    _exit(127);
  }
  close(out[1]);
  const clock_type::time_point start = clock_type::now();
  clock_type::time_point first{};
  bool any = false;
  long lines = 0;
  piece after_warm_up{0, 0}, last{0, 0};
  int pieces = 0;
  std::vector<double> rates;  // from each piece after the warm-up to the next
  char buffer[1 << 16];
  while (seconds_since(start) < budget) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    if (!any) first = clock_type::now(), any = true;
    lines += std::count(buffer, buffer + got, '\n');
    const piece now{seconds_since(first), lines};
    if (now.at < warm_up) continue;
    if (pieces++ == 0) {
      after_warm_up = now;
    } else if (now.at > last.at) {
      rates.push_back(static_cast<double>(now.lines - last.lines) / (now.at - last.at));
    }
    last = now;
  }
  kill(child, SIGTERM);
  close(out[0]);
  rusage usage{};
  wait4(child, nullptr, 0, &usage);
  const double life = seconds_since(start);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  if (pieces < 2) {
    std::fprintf(stderr, "command_rate: too few pieces of output after the warm-up\n");
    return 3;
  }
  const double took = last.at - after_warm_up.at;
  const long steps = last.lines - after_warm_up.lines;
  std::sort(rates.begin(), rates.end());
  const double median = rates.empty() ? 0.0 : rates[rates.size() / 2];
  std::printf("%.3f %ld %.2f %.3f %.3f\n", static_cast<double>(steps) / took, steps, took, median,
              cpu / life);
  return 0;
}
