/*
 * The handler only stores a signal's number in one flag, which the run polls between steps;
 * end_by_signal() later raises that signal for real.
 */
#include "driver/signals.h"

#include <csignal>
#include <cstdlib>

namespace tarvo {

namespace {

const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t noted = 0;

extern "C" void note_signal(int signal) {
  // The first signal wins: SIGTERM after SIGINT leaves SIGINT noted.
  if (noted == 0) noted = signal;
}

}  // namespace

void catch_stop_signals() {
  for (int signal : stop_signals) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a save under way goes on
    sigaction(signal, &action, nullptr);
  }
}

int stop_signal() { return noted; }

const char* stop_signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void release_stop_signals() {
  for (int signal : stop_signals) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    // A signal that catch_stop_signals() left ignored fails this test and stays ignored.
    if (old.sa_handler == note_signal) std::signal(signal, SIG_DFL);
  }
}

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

void end_by_signal(int signal) {
  // With note_signal still installed, the raise would only call it and return.
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // A blocked signal would stay pending at the raise, and the process would exit normally with 128
  // + signal.
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);  // not reached: the default action ends the process
}

}  // namespace tarvo
