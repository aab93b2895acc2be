#pragma once
// Running independent pieces of one operation at the same time on a few threads that live only
// for the call (loading and saving large crawls). The first exception a piece throws is
// rethrown on the calling thread after every piece has finished, so no exception escapes a thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zv {

// Threads a call may use besides the calling one.
inline size_t parallelHelpers() {
  unsigned n = std::thread::hardware_concurrency();
  return n > 1 ? std::min<size_t>(n - 1, 7) : 0;
}

namespace detail {
class FirstException {
 public:
  template <class F>
  void run(F&& f) noexcept {
    try {
      f();
    } catch (...) {
      std::lock_guard<std::mutex> lk(mu_);
      if (!first_) first_ = std::current_exception();
    }
  }
  void rethrow() {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mu_;
  std::exception_ptr first_;
};
}  // namespace detail

// Runs every task, each on its own thread but the first, which runs on the calling thread.
inline void runConcurrently(const std::vector<std::function<void()>>& tasks) {
  detail::FirstException failure;
  std::vector<std::thread> threads;
  threads.reserve(tasks.size());
  std::vector<size_t> unstarted;  // tasks no thread could be started for
  for (size_t i = 1; i < tasks.size(); ++i) {
    try {
      threads.emplace_back([&, i] { failure.run(tasks[i]); });
    } catch (const std::system_error&) {
      unstarted.push_back(i);
    }
  }
  if (!tasks.empty()) failure.run(tasks[0]);
  for (size_t i : unstarted) failure.run(tasks[i]);
  for (auto& t : threads) t.join();
  failure.rethrow();
}

// fn(begin, end) over consecutive ranges of [0, n) of about `grain` items, taken in turn by
// the calling thread and up to parallelHelpers() others.
template <class F>
void parallelRanges(size_t n, size_t grain, F&& fn) {
  grain = std::max<size_t>(grain, 1);
  const size_t ranges = (n + grain - 1) / grain;
  const size_t helpers = std::min(parallelHelpers(), ranges > 0 ? ranges - 1 : 0);
  std::atomic<size_t> next{0};
  detail::FirstException failure;
  auto work = [&] {
    failure.run([&] {
      for (size_t r; (r = next.fetch_add(1)) < ranges;) fn(r * grain, std::min(n, (r + 1) * grain));
    });
  };
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers
    }
  }
  work();
  for (auto& t : threads) t.join();
  failure.rethrow();
}

}  // namespace zv
