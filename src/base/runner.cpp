// The helper threads of run_parts and the waits. A pass is posted as a
// ticket, its part count and the next part to take in one word, so taking a
// part is one atomic addition; a thread that finds no part left waits,
// spinning for a bounded time measured on the clock (a pause instruction
// costs ten times more on some processors than on others), then asleep on
// a futex, so that a core the machine needs elsewhere is given up.
#include "base/runner.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>
#include <thread>

#include "base/helper_share.h"

namespace tarvo {

namespace {

using steady = std::chrono::steady_clock;

// How long a thread spins before it sleeps, at most: a helper between
// passes (the passes of a step follow each other within a few microseconds,
// and the steps too), and the caller at the end of a pass, for parts still
// running elsewhere. A part takes up to about 500 us at 2^22 words, and on
// this machine kind (a virtual machine) a sleeping caller woke some 50 us
// after the last part was done, at each of a step's four joins: spinning up
// to 500 us in place of 50 (and not halved, below) made a step on 15 cores
// 0.51 times as long at 2^18 words, 0.84 at 2^20 and 0.95 at 2^22, and on
// 8 cores 0.81 and 0.90 at 2^18 and 2^20 (paired medians of 7 to 11), for
// no more CPU time a step. Shorter bounds save no processor time that the
// noise shows: a helper's 25 or 50 us and the caller's 100 to 200 us moved
// a step's by less than 10 % on 8 and 15 cores from 2^20 to 2^23 words,
// and a helper's 25 us made a step at 2^20 on 15 cores 1.34 and 1.40 times
// as long (medians of 3; the spins are 0.5 to 7 % of the processor time,
// DESIGN.md, "Parts and threads").
constexpr std::chrono::microseconds longest_idle_spin{100}, longest_join_spin{500};
constexpr std::chrono::microseconds shortest_spin{1};

// How often a thread asks the system whether it was preempted: every this
// many waits (a system call of about a microsecond).
constexpr int waits_between_looks = 8;

// The times this thread, or (who = RUSAGE_SELF) any thread of the process,
// was preempted: its involuntary context switches.
long preemptions(int who = RUSAGE_THREAD) {
  rusage usage;
  return getrusage(who, &usage) == 0 ? usage.ru_nivcsw : 0;
}

// Each wait's spin, adapted: halved after a spin that ended asleep, doubled
// after one that found what it waited for, and cut to the shortest where the
// system preempted the thread since it last looked. Where other work needs
// the cores, spinning takes them from it, and a step waits on threads the
// system stopped: the threads then sleep at once and leave the cores to the
// work; alone, the spins keep finding the next pass. The caller's join spin
// (`restores`) is not halved, and goes back to the longest at each look
// that finds the thread not preempted: its waits are as long as a part, and
// halving left it asleep at nearly every join.
class spin_budget {
 public:
  spin_budget(steady::duration longest, bool restores)
      : longest_(longest), now_(longest), restores_(restores) {}
  steady::duration now() {
    if (++waits_ == waits_between_looks) {
      waits_ = 0;
      const long seen = preemptions();
      if (seen != preempted_) {
        now_ = shortest_spin;
      } else if (restores_) {
        now_ = longest_;
      }
      preempted_ = seen;
    }
    return now_;
  }
  void found() { now_ = now_ * 2 > longest_ ? longest_ : now_ * 2; }
  void slept() {
    if (!restores_) now_ = now_ / 2 < shortest_spin ? steady::duration(shortest_spin) : now_ / 2;
  }

 private:
  steady::duration longest_, now_;
  bool restores_;
  int waits_ = 0;
  long preempted_ = preemptions();
};

inline void spin_pause() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

int* futex_word(std::atomic<std::uint32_t>& word) { return reinterpret_cast<int*>(&word); }

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  syscall(SYS_futex, futex_word(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>& word, int count) {
  syscall(SYS_futex, futex_word(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Spins until ready() or `limit` has passed; returns ready().
template <class Ready>
bool spin_for(steady::duration limit, Ready ready) {
  if (ready()) return true;
  const steady::time_point until = steady::now() + limit;
  for (;;) {
    for (int i = 0; i < 16; ++i) {
      spin_pause();
      if (ready()) return true;
    }
    if (steady::now() >= until) return ready();
  }
}

struct pass_state {
  // The part count in the high half, the next part to take in the low one.
  alignas(64) std::atomic<std::uint64_t> ticket{0};
  // Parts finished; the caller sleeps on it.
  alignas(64) std::atomic<std::uint32_t> done{0};
  std::atomic<std::uint32_t> caller_asleep{0};
  // Passes posted; the helpers sleep on it.
  alignas(64) std::atomic<std::uint32_t> posted{0};
  std::atomic<std::int32_t> helpers_asleep{0};
  // Helpers with a lower index take parts; the others sleep on it.
  alignas(64) std::atomic<std::uint32_t> helpers_on{0};
  // The first parts finished (run_parts_after); threads that took later
  // ones wait for it, and those asleep on it are counted.
  alignas(64) std::atomic<std::uint32_t> firsts_done{0};
  std::atomic<std::int32_t> firsts_waiters{0};
  // The pass, written before its ticket.
  alignas(64) part work = nullptr;
  void* context = nullptr;
  std::uint32_t first = 0;
};

pass_state pass;
std::int32_t helper_count = 0;
std::int32_t width = 1;

// How often the helpers' share (helper_share.h) is looked at.
constexpr std::chrono::milliseconds look_interval{4};

// Set by fix_helpers_taking_parts.
bool helpers_fixed = false;

class helper_looks {
 public:
  void after_pass() {
    if (helpers_fixed) return;
    const steady::time_point now = steady::now();
    if (now < next_look_) return;
    next_look_ = now + look_interval;
    const long seen = preemptions(RUSAGE_SELF);
    const long since = seen - preempted_;
    preempted_ = seen;
    const std::uint32_t on = pass.helpers_on.load(std::memory_order_relaxed);
    const std::uint32_t next = share_.after_look(since, on, static_cast<std::uint32_t>(width - 1));
    if (next == on) return;
    pass.helpers_on.store(next);
    if (next > on) futex_wake(pass.helpers_on, INT_MAX);
  }

 private:
  helper_share share_;
  long preempted_ = preemptions(RUSAGE_SELF);
  steady::time_point next_look_ = steady::now() + look_interval;
};

helper_looks looks;

// A process forked from one with helpers has none: the child runs the parts
// one after the other.
std::atomic<bool> helper_left_behind{false};

// Until the first `first` parts of the pass are done: each of them was
// taken before the part that waits, and runs without waiting, so a spin
// finds them done, but where a thread that runs one lost its core; then
// asleep, as at a join.
void wait_for_firsts(std::uint32_t first) {
  if (spin_for(longest_idle_spin,
               [&] { return pass.firsts_done.load(std::memory_order_acquire) >= first; })) {
    return;
  }
  pass.firsts_waiters.fetch_add(1);
  for (;;) {
    const std::uint32_t done = pass.firsts_done.load();
    if (done >= first) break;
    futex_wait(pass.firsts_done, done);
  }
  pass.firsts_waiters.fetch_sub(1);
}

void count_first_done(std::uint32_t first) {
  if (pass.firsts_done.fetch_add(1) + 1 == first && pass.firsts_waiters.load() > 0) {
    futex_wake(pass.firsts_done, INT_MAX);
  }
}

// The parts a thread took of one pass, and the pass's part count as its
// ticket gave it.
struct parts_taken {
  std::uint32_t taken, count;
};

// Parts of the current pass until none is left. The count comes from the
// last ticket taken, which is this pass's where any part was taken: the
// caller posts the next pass only once these parts are counted done, and
// then rewrites the pass's fields (DESIGN.md, "Parts and threads").
parts_taken take_parts(std::int32_t thread) {
  std::uint32_t taken = 0;
  bool firsts_seen = false;
  for (;;) {
    const std::uint64_t t = pass.ticket.fetch_add(1, std::memory_order_acq_rel);
    const std::uint32_t next = static_cast<std::uint32_t>(t), count = static_cast<std::uint32_t>(t >> 32);
    if (next >= count) return {taken, count};
    const std::uint32_t first = pass.first;
    if (next >= first && !firsts_seen) {
      wait_for_firsts(first);
      firsts_seen = true;
    }
    pass.work(pass.context, static_cast<std::int32_t>(next), thread);
    if (next < first) count_first_done(first);
    ++taken;
  }
}

void count_done(parts_taken parts) {
  if (parts.taken == 0) return;
  const std::uint32_t done = pass.done.fetch_add(parts.taken) + parts.taken;
  if (done == parts.count && pass.caller_asleep.load() != 0) futex_wake(pass.done, 1);
}

// A helper stays until the process ends: no part is ever running then, and
// a process may end from any point.
void serve(std::int32_t index) {
  std::uint32_t seen = pass.posted.load();
  spin_budget budget(longest_idle_spin, false);
  for (;;) {
    const std::uint32_t on = pass.helpers_on.load(std::memory_order_acquire);
    if (static_cast<std::uint32_t>(index) >= on) {
      futex_wait(pass.helpers_on, on);
      seen = pass.posted.load(std::memory_order_acquire);
      continue;
    }
    const auto posted_anew = [&] { return pass.posted.load(std::memory_order_acquire) != seen; };
    if (!spin_for(budget.now(), posted_anew)) {
      budget.slept();
      pass.helpers_asleep.fetch_add(1);
      if (pass.posted.load() == seen) futex_wait(pass.posted, seen);
      pass.helpers_asleep.fetch_sub(1);
      continue;
    }
    budget.found();
    seen = pass.posted.load(std::memory_order_acquire);
    if (static_cast<std::uint32_t>(index) < pass.helpers_on.load(std::memory_order_relaxed)) {
      count_done(take_parts(index + 1));
    }
  }
}

bool start_helper(std::int32_t index) {
  try {
    std::thread(serve, index).detach();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

spin_budget caller_budget(longest_join_spin, true);

void wait_for_parts(std::uint32_t count) {
  if (spin_for(caller_budget.now(), [&] { return pass.done.load(std::memory_order_acquire) == count; })) {
    caller_budget.found();
    return;
  }
  caller_budget.slept();
  for (;;) {
    pass.caller_asleep.store(1);
    const std::uint32_t done = pass.done.load();
    if (done == count) break;
    futex_wait(pass.done, done);
  }
  pass.caller_asleep.store(0, std::memory_order_relaxed);
}

}  // namespace

std::int32_t set_thread_count(std::int32_t threads) {
  if (helper_count == 0 && threads > 1) {
    pthread_atfork(nullptr, nullptr, [] { helper_left_behind.store(true); });
  }
  while (helper_count < threads - 1 && start_helper(helper_count)) ++helper_count;
  width = threads < helper_count + 1 ? threads : helper_count + 1;
  if (width < 1) width = 1;
  helpers_fixed = false;
  pass.helpers_on.store(static_cast<std::uint32_t>(width - 1));
  futex_wake(pass.helpers_on, INT_MAX);
  return width;
}

std::int32_t thread_count() { return helper_left_behind.load() ? 1 : width; }

std::int32_t threads_taking_parts() {
  if (thread_count() == 1) return 1;
  return static_cast<std::int32_t>(pass.helpers_on.load(std::memory_order_relaxed)) + 1;
}

void fix_helpers_taking_parts(std::int32_t helpers) {
  helpers_fixed = helpers >= 0;
  if (!helpers_fixed) return;
  if (helpers > width - 1) helpers = width - 1;
  pass.helpers_on.store(static_cast<std::uint32_t>(helpers));
  futex_wake(pass.helpers_on, INT_MAX);
}

void run_parts(part work, void* context, std::int32_t count) {
  run_parts_after(work, context, 0, count);
}

// The parts in the order of their index where one thread takes them all,
// so the first ones end before the others begin.
void run_parts_after(part work, void* context, std::int32_t first, std::int32_t count) {
  if (count <= 0) return;
  if (count == 1 || thread_count() == 1) {
    for (std::int32_t i = 0; i < count; ++i) work(context, i, 0);
    return;
  }
  // With every helper held back the caller takes the parts in order, and
  // still looks, so that the helpers come back once the system lets them.
  if (pass.helpers_on.load(std::memory_order_relaxed) == 0) {
    for (std::int32_t i = 0; i < count; ++i) work(context, i, 0);
    looks.after_pass();
    return;
  }
  const std::uint32_t parts = static_cast<std::uint32_t>(count);
  pass.work = work;
  pass.context = context;
  pass.first = static_cast<std::uint32_t>(first);
  pass.firsts_done.store(0, std::memory_order_relaxed);
  pass.done.store(0, std::memory_order_relaxed);
  pass.ticket.store(std::uint64_t{parts} << 32, std::memory_order_release);
  pass.posted.fetch_add(1);
  if (pass.helpers_asleep.load() > 0) futex_wake(pass.posted, INT_MAX);
  count_done(take_parts(0));
  wait_for_parts(parts);
  looks.after_pass();
}

}  // namespace tarvo
