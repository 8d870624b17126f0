// The helper threads of run_parts. Each waits for work spinning for a short
// while (a step hands it a part several times, a few hundred microseconds
// apart), then asleep.
#include "base/runner.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <exception>
#include <thread>

namespace tarvo {

namespace {

constexpr int spins_before_sleep = 1 << 16;

inline void spin_pause() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// A process forked from one with a helper has none: the child runs the parts
// one after the other.
std::atomic<bool> helper_left_behind{false};

// It stays until the process ends: no part is ever running then, and a
// process may end from any point.
class helper {
 public:
  // Throws where the system refuses the thread (or its memory).
  helper() : thread_([this] { serve(); }) {
    thread_.detach();
    pthread_atfork(nullptr, nullptr, [] { helper_left_behind.store(true); });
  }

  void start(part work, void* context) {
    work_ = work;
    context_ = context;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_one();
  }

  void wait() {
    const unsigned posted = posted_.load(std::memory_order_relaxed);
    while (done_.load(std::memory_order_acquire) != posted) spin_pause();
  }

 private:
  void serve() {
    unsigned seen = 0;
    for (;;) {
      unsigned posted = posted_.load(std::memory_order_acquire);
      for (int i = 0; posted == seen && i < spins_before_sleep; ++i) {
        spin_pause();
        posted = posted_.load(std::memory_order_acquire);
      }
      if (posted == seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return posted_.load(std::memory_order_acquire) != seen; });
        posted = posted_.load(std::memory_order_acquire);
      }
      seen = posted;
      work_(context_);
      done_.store(seen, std::memory_order_release);
    }
  }

  part work_ = nullptr;
  void* context_ = nullptr;
  std::atomic<unsigned> posted_{0}, done_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

helper* helpers[most_parts - 1] = {};
std::int32_t helper_count = 0;
std::int32_t width = 1;

// A thread's share of the parts: every width-th from `first`.
struct share {
  const part_call* calls;
  std::int32_t count, first, width;
};

void run_share(void* context) {
  const share& s = *static_cast<const share*>(context);
  for (std::int32_t i = s.first; i < s.count; i += s.width) s.calls[i].work(s.calls[i].context);
}

}  // namespace

std::int32_t set_parallel_width(std::int32_t threads) {
  if (threads > most_parts) threads = most_parts;
  while (helper_count < threads - 1) {
    try {
      helpers[helper_count] = new helper;
    } catch (const std::exception&) {
      break;
    }
    ++helper_count;
  }
  width = threads < helper_count + 1 ? threads : helper_count + 1;
  if (width < 1) width = 1;
  return width;
}

std::int32_t parallel_width() { return helper_left_behind.load() ? 1 : width; }

void run_parts(const part_call* calls, std::int32_t count) {
  const std::int32_t threads = parallel_width() < count ? parallel_width() : count;
  share shares[most_parts];
  for (std::int32_t t = 0; t < threads; ++t) shares[t] = {calls, count, t, threads};
  for (std::int32_t t = 1; t < threads; ++t) helpers[t - 1]->start(run_share, &shares[t]);
  run_share(&shares[0]);
  for (std::int32_t t = 1; t < threads; ++t) helpers[t - 1]->wait();
}

}  // namespace tarvo
